#pragma once

// The provider container: the client's state, per account.
//
// Usage guide
// -----------
// Declare providers once, as namespace-scope constants (`extern const` in the header, defined in the .cpp).
// A provider is only a description; its value lives in each ProviderContainer that uses it (one container
// per account). The name is the provider's own and shows in error texts and log lines.
//
//   #include "core/state/provider.h"        // Provider<T>, ProviderFamily<T, K>
//   #include "core/state/notifier.h"        // Notifier<S>, NotifierProvider<C>, NotifierProviderFamily<C, K>
//   #include "core/state/async_provider.h"  // AsyncProvider<T>, AsyncValue<T>, AsyncProviderFamily<T, K>
//   #include "core/state/microtask.h"       // scheduleMicrotask, drainMicrotasks
//
// Provider<T>: a value computed by a function of Ref&. Values are copied on read: hold objects as
// std::shared_ptr. Disposal::keepAlive is the default; pass Disposal::autoDispose as the last argument.
//
//   const Provider<std::shared_ptr<RestClient>> restClientProvider("restClientProvider",
//       [](Ref&) -> std::shared_ptr<RestClient> {
//           throw std::logic_error("restClientProvider must be overridden in main()");
//       });
//   const Provider<std::shared_ptr<GatewayClient>> gatewayClientProvider(
//       "gatewayClientProvider", [](Ref& ref) {
//           auto client = std::make_shared<GatewayClient>(ref.watch(restClientProvider));
//           ref.onDispose([client] { client->dispose(); });
//           return client;
//       });
//
// NotifierProvider<C>: a controller C (a Notifier<S>) and its state S, an immutable struct with ==.
// build() gives the first state; it runs on first use and again after a watched provider changed or the
// provider was invalidated (the controller object stays the same; the previous build's onDispose callbacks
// and ref().listen subscriptions end first). setState tells listeners only when the state differs by ==.
//
//   class GatewayConnection : public Notifier<GatewayConnectionState> {
//   public:
//       GatewayConnectionState build() override {
//           auto client = ref().watch(gatewayClientProvider);
//           auto id = client->addListener([this, client] { setState(snapshotOf(*client)); });
//           ref().onDispose([client, id] { client->removeListener(id); });
//           return snapshotOf(*client);
//       }
//   };
//   const NotifierProvider<GatewayConnection> gatewayConnectionProvider("gatewayConnectionProvider");
//   ref.read(gatewayConnectionProvider)             // GatewayConnectionState (a copy)
//   ref.read(gatewayConnectionProvider.notifier())  // GatewayConnection&
//   // No default constructor: NotifierProvider<C>(name, factory returning std::shared_ptr<C>).
//   // Controller coroutines: keep `auto alive = aliveToken();` across each co_await, test it before `this`.
//
// AsyncProvider<T>: a value loaded by a coroutine, seen as AsyncValue<T>: loading (keeping the previous
// data while it reloads), data, or error (the task threw). The build takes Ref by value.
//
//   const AsyncProvider<Profile> profileProvider("profileProvider", [](Ref ref) -> QCoro::Task<Profile> {
//       auto rest = ref.watch(restClientProvider);      // watch only before the first co_await
//       Profile profile = co_await rest->fetchProfile();
//       if (ref.mounted()) ref.read(cacheProvider.notifier()).remember(profile);  // test after each co_await
//       co_return profile;                               // dropped if this build was superseded or disposed
//   }, Disposal::autoDispose);
//
// Families: family(key) is the provider for that key; keys compare with == and hash with a hash() member,
// std::hash, qHash, or (pairs, tuples) the hashes of their parts.
//
//   const ProviderFamily<QString, QString> titleProvider("titleProvider",
//       [](Ref& ref, const QString& channelId) { return ...; }, Disposal::autoDispose);
//   ref.watch(titleProvider(channelId));
//   // NotifierProviderFamily<C, K> constructs C(key); AsyncProviderFamily<T, K> builds with (Ref, K).
//
// Containers and overrides (overrideWithValue / overrideWith on Provider and AsyncProvider, overrideWith
// with a controller factory on NotifierProvider; family members are overridden one key at a time):
//
//   ProviderContainer container({
//       restClientProvider.overrideWithValue(rest),
//       settingsControllerProvider.overrideWith([] { return std::make_shared<FakeSettings>(); }),
//   });
//   auto state = container.read(gatewayConnectionProvider);
//   auto sub = container.listen(gatewayConnectionProvider,
//       [](const GatewayConnectionState* previous, const GatewayConnectionState& next) { ... });
//   sub.close();
//   container.invalidate(gatewayClientProvider);
//   container.exists(homeCoinProvider);            // holds a value already, without creating one
//   container.ownerToken();                        // identifies the container to process-wide services
//   container.dispose();                           // also by the destructor; later use throws logic_error
//
// Inside a build (Ref& ref) or a controller (ref()):
//   ref.watch(p)                 the value; this provider builds again when it changes (only during a build)
//   ref.select(p, [](const S& s) { return s.uiScale; })   watch one part; rebuild only when the part changes
//   ref.read(p)                  the value now, no dependency (callbacks, controller methods)
//   ref.listen(p, fn, fireImmediately)   fn(const V* previous, const V& next); closed when this build ends
//   ref.onDispose(fn)            runs before the next build and when the provider is disposed
//   ref.invalidate(p), ref.invalidateSelf(), ref.exists(p), ref.ownerToken(), ref.container()
//   ref.mounted(), ref.aliveToken()   false once this build is over (a Notifier's ref(): once disposed);
//                                every other call on an unmounted ref throws std::logic_error
// container.listen(select(p, fn), cb) listens to a part; cb(const R* previous, const R& next).
//
// Rules:
// - UI thread only. Listeners run synchronously, in subscription order, over a copy of the list (a listener
//   may add or remove listeners); a listener that throws is logged ("state listener.failed ...") and the
//   others still run. `previous` is null only for fireImmediately's first call and after a failed build.
// - setState notifies at once. Dependents of a changed value are marked at once and built again when next
//   read, or in the next microtask when something listens to them: a read always sees current values, and
//   several changes in one event cost one rebuild. invalidate ends the build at once (onDispose callbacks
//   run) and rebuilds the same way.
// - Build errors: a sync provider (Provider, NotifierProvider) keeps the exception and rethrows it to every
//   reader (and to every provider watching it) until it builds again; its listeners are not called. An
//   AsyncProvider's task error (or a throw before its first co_await) becomes its AsyncValue error.
// - Auto-dispose providers are disposed after the current microtask checkpoint once nothing listens to or
//   watches them (a listener added again before that, even from a microtask, keeps the value). Keep-alive
//   ones live as long as the container.
// - Disposal runs each provider's onDispose callbacks in the order they were added (one that throws is
//   logged, the rest still run), then destroys its controller; dependents go before what they watch,
//   otherwise providers go in reverse creation order.
// - Outside an event (a test body), drainMicrotasks() runs deferred rebuilds and auto-dispose checks; a
//   ManualClock timer fire counts as an event.

#include <memory>
#include <vector>

#include "core/state/owner_token.h"
#include "core/state/provider_base.h"
#include "core/state/provider_override.h"
#include "core/state/provider_subscription.h"
#include "core/state/ref.h"

namespace talemo::state {

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();  // disposes
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    template <class L>
    typename L::Value read(const L& what) {
        return what.readFrom(detail::lookup(*state_, what.source()));
    }

    // onChange(const V* previous, const V& next) on each change, until the subscription is closed or the
    // container disposed. With fireImmediately, onChange(nullptr, current) runs at once.
    template <class L, class F>
    ProviderSubscription listen(const L& what, F onChange, bool fireImmediately = false) {
        detail::Element& target = detail::lookup(*state_, what.source());
        return detail::subscribe(target, what.listener(target, std::move(onChange), fireImmediately),
                                 fireImmediately);
    }

    bool exists(const ProviderBase& provider) const;
    void invalidate(const ProviderBase& provider);

    // Disposes every provider (see the rules above). Idempotent; afterwards every use throws.
    void dispose();
    bool disposed() const;

    // Identifies this container in registrations with process-wide services.
    OwnerToken ownerToken() const;

private:
    std::shared_ptr<detail::ContainerState> state_;  // also held while a flush or dispose runs
};

}  // namespace talemo::state
