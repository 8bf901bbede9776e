#pragma once

// The domain controllers of a container, created once when the application shell opens: reading a
// controller's provider creates it and runs its build (subscriptions to gateway events, timers, first
// loads). The order is fixed: bootstrap, settings, audio devices, voice, gateway activity, view, servers,
// friends, mutes, notifications, read state, messages, frequent emoji, default reaction, unread reactions,
// poke, poke sound, push-to-talk sound, call ring attention, push, voice background, stream members. The
// providers of features that are not part of the program yet take their place in this list when they come.

namespace talemo::state {
class ProviderContainer;
class Ref;
}  // namespace talemo::state

namespace talemo::app {

// Reads every domain controller's provider once, in the order above; the values are not kept.
void readDomainControllers(state::ProviderContainer& container);
void readDomainControllers(state::Ref& ref);

// What the application shell calls when it is created: readDomainControllers, then the interface sounds'
// resolvers (when the sound player exists).
void eagerInitDomainControllers(state::Ref& ref);

}  // namespace talemo::app
