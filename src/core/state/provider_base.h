#pragma once

// Type-erased pieces shared by every provider kind. Users normally include provider_container.h (usage
// guide), provider.h, notifier.h or async_provider.h instead.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace talemo::state {

class Ref;

// Whether a provider's value stays in its container until the container goes (the default), or goes once
// nothing listens to it or watches it any more, after the current microtask checkpoint.
enum class Disposal { keepAlive, autoDispose };

namespace detail {

class Element;

// previous is null on the first call of a listener that fires immediately, or after a failed build.
using Listener = std::function<void(const void* previous, const void* next)>;

inline std::size_t hashCombine(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Hash of a family key: its hash() member, std::hash, qHash, or the combined hashes of a pair or tuple.
template <class K>
std::size_t hashValue(const K& key) {
    if constexpr (requires {
                      { key.hash() } -> std::convertible_to<std::size_t>;
                  }) {
        return static_cast<std::size_t>(key.hash());
    } else if constexpr (requires { std::hash<K>{}(key); }) {
        return std::hash<K>{}(key);
    } else if constexpr (requires { qHash(key); }) {
        return static_cast<std::size_t>(qHash(key));
    } else if constexpr (requires { std::tuple_size<K>::value; }) {
        return std::apply(
            [](const auto&... parts) {
                std::size_t seed = 0;
                ((seed = hashCombine(seed, hashValue(parts))), ...);
                return seed;
            },
            key);
    } else {
        static_assert(sizeof(K) == 0,
                      "a family key needs hash(), std::hash, qHash, or to be a tuple of such");
    }
}

// The key of one family member, compared and hashed by value.
class FamilyArg {
public:
    virtual ~FamilyArg() = default;
    virtual std::size_t hash() const = 0;
    // Only called for two keys of the same family, hence of the same type.
    virtual bool equals(const FamilyArg& other) const = 0;
};

template <class K>
class KeyArg final : public FamilyArg {
public:
    explicit KeyArg(K k) : key(std::move(k)) {}
    std::size_t hash() const override { return hashValue(key); }
    bool equals(const FamilyArg& other) const override {
        return key == static_cast<const KeyArg&>(other).key;
    }
    const K key;
};

template <class K>
std::shared_ptr<const FamilyArg> makeArg(K key) {
    return std::make_shared<const KeyArg<K>>(std::move(key));
}

template <class K>
const K& keyOf(const FamilyArg* arg) {
    return static_cast<const KeyArg<K>*>(arg)->key;
}

// How a provider computes its value: the provider's own recipe, or an override's in its place. A build
// stores the value with setValue (below); an exception thrown by build becomes the element's error.
class Recipe {
public:
    virtual ~Recipe() = default;
    virtual void build(Element& element, Ref& ref, const FamilyArg* arg) const = 0;
};

template <class F>
class FnRecipe final : public Recipe {
public:
    explicit FnRecipe(F fn) : fn_(std::move(fn)) {}
    void build(Element& element, Ref& ref, const FamilyArg* arg) const override { fn_(element, ref, arg); }

private:
    F fn_;
};

template <class F>
std::shared_ptr<const Recipe> makeRecipe(F fn) {
    return std::make_shared<const FnRecipe<F>>(std::move(fn));
}

// What every copy of a provider (or every member of a family) shares; its address is the provider's
// identity.
struct ProviderDef {
    const char* name;
    Disposal disposal;
    bool (*equals)(const void*, const void*);  // null: every new value notifies
    std::shared_ptr<const Recipe> recipe;
};

template <class V>
bool equalValues(const void* a, const void* b) {
    return *static_cast<const V*>(a) == *static_cast<const V*>(b);
}

template <class V>
std::shared_ptr<const ProviderDef> makeDef(const char* name, Disposal disposal,
                                           std::shared_ptr<const Recipe> recipe) {
    bool (*equals)(const void*, const void*) = nullptr;
    if constexpr (std::equality_comparable<V>) equals = &equalValues<V>;
    return std::make_shared<const ProviderDef>(ProviderDef{name, disposal, equals, std::move(recipe)});
}

// Element operations used by the templates (provider_element.cpp).
// The current value, rebuilt first when it is stale; rethrows the error of a failed build.
const void* readValue(Element& element);
// The latest stored value without rebuilding (null before the first build or after a failed one).
std::shared_ptr<const void> latestValue(const Element& element);
// Replaces the value. During the element's build it only stores it; otherwise dependents and listeners are
// told when it differs by == from the previous one.
void setValue(Element& element, std::shared_ptr<const void> value);
// The controller of a notifier element (empty before its first build).
std::shared_ptr<void>& controllerSlot(Element& element);
// The controller, built first when needed; rethrows when the controller could not be made.
void* readController(Element& element);
const char* nameOf(const Element& element);
std::shared_ptr<Element> sharedOf(Element& element);

}  // namespace detail

// What identifies a provider in a container: its definition and, for a family member, its key. Copies of a
// provider are the same provider.
class ProviderBase {
public:
    const char* name() const { return def_->name; }
    Disposal disposal() const { return def_->disposal; }

    // Hooks of the container.
    const ProviderBase& source() const { return *this; }
    const std::shared_ptr<const detail::ProviderDef>& def() const { return def_; }
    const std::shared_ptr<const detail::FamilyArg>& arg() const { return arg_; }

protected:
    ProviderBase(std::shared_ptr<const detail::ProviderDef> def, std::shared_ptr<const detail::FamilyArg> arg)
        : def_(std::move(def)), arg_(std::move(arg)) {}

private:
    std::shared_ptr<const detail::ProviderDef> def_;
    std::shared_ptr<const detail::FamilyArg> arg_;
};

// A provider whose element holds a value of type V (Provider<T>: T; NotifierProvider<C>: C::State;
// AsyncProvider<T>: AsyncValue<T>). Reading it gives a copy of V; listeners get (const V* previous,
// const V& next).
template <class V>
class ProviderListenable : public ProviderBase {
public:
    using Value = V;

    // Hooks used by Ref and ProviderContainer.
    static const V& stored(detail::Element& element) {
        return *static_cast<const V*>(detail::readValue(element));
    }
    V readFrom(detail::Element& element) const { return stored(element); }
    std::function<bool(const void*)> changeFilter(const V&) const { return {}; }
    template <class F>
    detail::Listener listener(detail::Element&, F onChange, bool) const {
        return [f = std::move(onChange)](const void* previous, const void* next) mutable {
            f(static_cast<const V*>(previous), *static_cast<const V*>(next));
        };
    }

protected:
    using ProviderBase::ProviderBase;
};

// A part of a provider's value: watching it rebuilds only when the part changes (by ==); listening to it
// is told only when the part changes. Made by select(provider, fn).
template <class P, class F>
class Selection {
public:
    using Source = typename P::Value;
    using Value = std::decay_t<std::invoke_result_t<const F&, const Source&>>;

    Selection(P provider, F select) : provider_(std::move(provider)), select_(std::move(select)) {}

    const ProviderBase& source() const { return provider_; }
    Value readFrom(detail::Element& element) const { return select_(P::stored(element)); }
    std::function<bool(const void*)> changeFilter(const Value& current) const {
        return [select = select_, last = current](const void* next) mutable {
            Value selected = select(*static_cast<const Source*>(next));
            if (selected == last) return false;
            last = std::move(selected);
            return true;
        };
    }
    template <class G>
    detail::Listener listener(detail::Element& element, G onChange, bool fireImmediately) const {
        std::optional<Value> last;
        if (!fireImmediately) {
            try {
                last = readFrom(element);
            } catch (...) {
                // A failed build has no part to compare with: the next value is told.
            }
        }
        return [select = select_, f = std::move(onChange), last = std::move(last)](const void*,
                                                                                   const void* next) mutable {
            Value selected = select(*static_cast<const Source*>(next));
            if (last && *last == selected) return;
            std::optional<Value> previous = std::move(last);
            last = selected;
            f(previous ? &*previous : nullptr, selected);
        };
    }

private:
    P provider_;
    F select_;
};

template <class P, class F>
Selection<P, std::decay_t<F>> select(const P& provider, F&& fn) {
    return Selection<P, std::decay_t<F>>(provider, std::forward<F>(fn));
}

}  // namespace talemo::state
