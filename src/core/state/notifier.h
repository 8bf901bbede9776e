#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/state/provider_container.h"

namespace talemo::state {

namespace detail {

// What every controller shares: its link to the provider element that owns it.
class NotifierCore {
public:
    NotifierCore(const NotifierCore&) = delete;
    NotifierCore& operator=(const NotifierCore&) = delete;
    virtual ~NotifierCore();

    // True until the provider is disposed. A controller coroutine keeps aliveToken() across each co_await
    // and tests it before touching `this`.
    bool mounted() const;
    AliveToken aliveToken() const;

protected:
    NotifierCore();
    // The controller's handle on its container, valid (mounted) for the controller's whole life.
    const Ref& ref() const;
    const void* stateValue() const;
    void setStateValue(std::shared_ptr<const void> value);

private:
    friend void attachNotifier(NotifierCore& notifier, Element& element);
    Element* element_ = nullptr;  // kept alive by ref_
    std::optional<Ref> ref_;
};

void attachNotifier(NotifierCore& notifier, Element& element);

}  // namespace detail

// Base of a controller with state S (an immutable struct with ==):
//   class XController : public Notifier<XState> { public: XState build() override; ... };
template <class S>
class Notifier : public detail::NotifierCore {
public:
    using State = S;

    // The first state. Runs on first read and again after a watched provider changed or the provider was
    // invalidated (onDispose callbacks of the previous build run first). Uses ref() for watch/listen.
    virtual S build() = 0;

    // The current state; the reference is valid until the next setState.
    const S& state() const { return *static_cast<const S*>(stateValue()); }
    // Replaces the state; listeners and dependents are told only when it differs from the current one by ==.
    void setState(S next) { setStateValue(std::make_shared<const S>(std::move(next))); }
};

// ref.read(provider.notifier()) / ref.watch(...) give the controller itself (C&). Watching it does not
// rebuild on state changes.
template <class C>
class NotifierHandle {
public:
    using Value = C&;

    explicit NotifierHandle(const ProviderBase& provider) : provider_(provider) {}

    const ProviderBase& source() const { return provider_; }
    C& readFrom(detail::Element& element) const { return *static_cast<C*>(detail::readController(element)); }
    std::function<bool(const void*)> changeFilter(C&) const {
        return [](const void*) { return false; };
    }

private:
    ProviderBase provider_;
};

namespace detail {
template <class C, class Make>
void buildNotifier(Element& element, const Make& make) {
    auto& slot = controllerSlot(element);
    if (!slot) {
        std::shared_ptr<C> made = make();
        if (!made) throw std::logic_error(std::string("state: ") + nameOf(element) + ": no controller made");
        attachNotifier(*made, element);
        slot = std::move(made);
    }
    auto& controller = static_cast<Notifier<typename C::State>&>(*static_cast<C*>(slot.get()));
    setValue(element, std::make_shared<const typename C::State>(controller.build()));
}
}  // namespace detail

template <class C, class K>
class NotifierProviderFamily;

// Provides the state of one controller C (a Notifier<S>); the controller lives as long as the provider's
// value in its container.
template <class C>
class NotifierProvider : public ProviderListenable<typename C::State> {
    using S = typename C::State;

public:
    using Factory = std::function<std::shared_ptr<C>()>;

    explicit NotifierProvider(
        const char* name, Disposal disposal = Disposal::keepAlive) requires std::is_default_constructible_v<C>
        : NotifierProvider(
              name, [] { return std::make_shared<C>(); }, disposal) {}
    NotifierProvider(const char* name, Factory factory, Disposal disposal = Disposal::keepAlive)
        : ProviderListenable<S>(detail::makeDef<S>(name, disposal, recipeOf(std::move(factory))), nullptr) {}

    NotifierHandle<C> notifier() const { return NotifierHandle<C>(*this); }

    // Another controller (usually a subclass of C) in its place.
    Override overrideWith(Factory factory) const { return Override(*this, recipeOf(std::move(factory))); }

private:
    template <class, class>
    friend class NotifierProviderFamily;
    NotifierProvider(std::shared_ptr<const detail::ProviderDef> def,
                     std::shared_ptr<const detail::FamilyArg> arg)
        : ProviderListenable<S>(std::move(def), std::move(arg)) {}

    static std::shared_ptr<const detail::Recipe> recipeOf(Factory factory) {
        return detail::makeRecipe(
            [factory = std::move(factory)](detail::Element& element, Ref&, const detail::FamilyArg*) {
                detail::buildNotifier<C>(element, factory);
            });
    }
};

// One controller per key; by default C is constructed from the key.
template <class C, class K>
class NotifierProviderFamily {
public:
    using Factory = std::function<std::shared_ptr<C>(const K&)>;

    explicit NotifierProviderFamily(const char* name, Disposal disposal = Disposal::keepAlive) requires
        std::is_constructible_v<C, const K&>
        : NotifierProviderFamily(
              name, [](const K& key) { return std::make_shared<C>(key); }, disposal) {}
    NotifierProviderFamily(const char* name, Factory factory, Disposal disposal = Disposal::keepAlive)
        : def_(detail::makeDef<typename C::State>(
              name, disposal,
              detail::makeRecipe([factory = std::move(factory)](detail::Element& element, Ref&,
                                                                const detail::FamilyArg* arg) {
                  detail::buildNotifier<C>(element, [&] { return factory(detail::keyOf<K>(arg)); });
              }))) {}

    NotifierProvider<C> operator()(K key) const {
        return NotifierProvider<C>(def_, detail::makeArg(std::move(key)));
    }

private:
    std::shared_ptr<const detail::ProviderDef> def_;
};

}  // namespace talemo::state
