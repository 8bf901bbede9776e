#pragma once

#include <functional>
#include <memory>

#include "core/state/alive_token.h"
#include "core/state/owner_token.h"
#include "core/state/provider_base.h"
#include "core/state/provider_subscription.h"

namespace talemo::state {

class ProviderContainer;

namespace detail {
class Edge;
class ContainerState;
Element& lookup(ContainerState& container, const ProviderBase& provider);
Element& lookupFrom(Element& from, const ProviderBase& provider);
// A dependency of `dependent`'s running build on `target` (throws outside a build).
Edge& addDependency(Element& dependent, Element& target);
// Called once the dependent has read the target's value: from now on a change of the target rebuilds the
// dependent, narrowed by `changed` (given the target's new value) when set.
void completeDependency(Edge& edge, std::function<bool(const void*)> changed);
ProviderSubscription subscribe(Element& target, Listener listener, bool fireImmediately);
// Closes `subscription` when `owner`'s current build ends.
void keepSubscription(Element& owner, const ProviderSubscription& subscription);
}  // namespace detail

// A provider's handle on its container, handed to its build (and kept by a Notifier for its whole life).
// Cheap to copy; coroutines take it by value. Once its build is over (superseded by a rebuild, or the
// provider disposed) mounted() is false and every other call throws std::logic_error; a Notifier's ref
// stays mounted until the provider is disposed.
class Ref {
public:
    Ref(std::shared_ptr<detail::Element> element, AliveToken alive)
        : element_(std::move(element)), alive_(std::move(alive)) {}

    // The value of a provider (or of a selection or a notifier handle); this provider is rebuilt when it
    // changes. Only during the build itself (in a coroutine build: before its first co_await).
    template <class L>
    typename L::Value watch(const L& what) const {
        detail::Element& target = detail::lookupFrom(self(), what.source());
        detail::Edge& edge = detail::addDependency(self(), target);
        try {
            typename L::Value value = what.readFrom(target);
            detail::completeDependency(edge, what.changeFilter(value));
            return value;
        } catch (...) {
            detail::completeDependency(edge, {});  // rebuilt when the failed provider builds again
            throw;
        }
    }

    // watch(select(provider, fn)): rebuilt only when fn's result changes by ==.
    template <class P, class F>
    auto select(const P& provider, F&& fn) const {
        return watch(state::select(provider, std::forward<F>(fn)));
    }

    // The current value, without a dependency.
    template <class L>
    typename L::Value read(const L& what) const {
        return what.readFrom(detail::lookupFrom(self(), what.source()));
    }

    // Calls onChange(const V* previous, const V& next) on each change; the subscription is closed when this
    // build ends (rebuild or dispose). With fireImmediately, onChange(nullptr, current) runs at once.
    template <class L, class F>
    ProviderSubscription listen(const L& what, F onChange, bool fireImmediately = false) const {
        detail::Element& target = detail::lookupFrom(self(), what.source());
        auto subscription = detail::subscribe(
            target, what.listener(target, std::move(onChange), fireImmediately), fireImmediately);
        detail::keepSubscription(self(), subscription);
        return subscription;
    }

    // Runs when this build ends: before a rebuild, or when the provider is disposed. Callbacks run in the
    // order they were added; one that throws is logged and the others still run.
    void onDispose(std::function<void()> callback) const;

    // Marks a provider for a rebuild: at once its onDispose callbacks run; it is built again when next read,
    // or in the next microtask when something listens to it.
    void invalidate(const ProviderBase& provider) const;
    void invalidateSelf() const;
    // Whether the container holds a value of the provider (without creating it).
    bool exists(const ProviderBase& provider) const;

    bool mounted() const { return alive_.alive(); }
    const AliveToken& aliveToken() const { return alive_; }
    OwnerToken ownerToken() const;
    ProviderContainer& container() const;

private:
    detail::Element& self() const;

    std::shared_ptr<detail::Element> element_;
    AliveToken alive_;
};

}  // namespace talemo::state
