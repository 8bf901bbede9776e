#pragma once

#include <functional>
#include <memory>

#include "core/state/provider_container.h"

namespace talemo::state {

template <class T, class K>
class ProviderFamily;

// A value computed from other providers by a function of Ref&. T must be copyable (hold objects as
// std::shared_ptr); with == on T, dependents and listeners are told only of a different value.
template <class T>
class Provider : public ProviderListenable<T> {
public:
    using Build = std::function<T(Ref&)>;

    Provider(const char* name, Build build, Disposal disposal = Disposal::keepAlive)
        : ProviderListenable<T>(detail::makeDef<T>(name, disposal, recipeOf(std::move(build))), nullptr) {}

    Override overrideWith(Build build) const { return Override(*this, recipeOf(std::move(build))); }
    Override overrideWithValue(T value) const {
        auto shared = std::make_shared<const T>(std::move(value));
        return Override(
            *this, detail::makeRecipe([shared](detail::Element& element, Ref&, const detail::FamilyArg*) {
                detail::setValue(element, shared);
            }));
    }

private:
    template <class, class>
    friend class ProviderFamily;
    Provider(std::shared_ptr<const detail::ProviderDef> def, std::shared_ptr<const detail::FamilyArg> arg)
        : ProviderListenable<T>(std::move(def), std::move(arg)) {}

    static std::shared_ptr<const detail::Recipe> recipeOf(Build build) {
        return detail::makeRecipe(
            [build = std::move(build)](detail::Element& element, Ref& ref, const detail::FamilyArg*) {
                detail::setValue(element, std::make_shared<const T>(build(ref)));
            });
    }
};

// Providers of T keyed by K: family(key) is the provider for that key; equal keys give the same provider.
template <class T, class K>
class ProviderFamily {
public:
    using Build = std::function<T(Ref&, const K&)>;

    ProviderFamily(const char* name, Build build, Disposal disposal = Disposal::keepAlive)
        : def_(detail::makeDef<T>(
              name, disposal,
              detail::makeRecipe([build = std::move(build)](detail::Element& element, Ref& ref,
                                                            const detail::FamilyArg* arg) {
                  detail::setValue(element, std::make_shared<const T>(build(ref, detail::keyOf<K>(arg))));
              }))) {}

    Provider<T> operator()(K key) const { return Provider<T>(def_, detail::makeArg(std::move(key))); }

private:
    std::shared_ptr<const detail::ProviderDef> def_;
};

}  // namespace talemo::state
