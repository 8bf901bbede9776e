#pragma once

// The domain controllers of a container, created once when the application shell opens: reading a
// controller's provider creates it and runs its build (subscriptions to gateway events, timers, first
// loads). The order is fixed: bootstrap, settings, audio devices, voice, gateway activity, view, servers,
// friends, mutes, notifications, read state, messages, frequent emoji, default reaction, unread reactions,
// poke, poke sound, push-to-talk sound, call ring attention, push, voice background, stream members. The
// providers of features that are not part of the program yet take their place in this list when they come
// (today: the audio device service, messages, frequent emoji, the reactions, pokes, push-to-talk and ring
// reactors, push, voice background and stream members).

#include "core/state/alive_token.h"

namespace talemo::state {
class ProviderContainer;
class Ref;
}  // namespace talemo::state

namespace talemo::app {

// Reads every domain controller's provider once, in the order above; the values are not kept.
void readDomainControllers(state::ProviderContainer& container);
void readDomainControllers(state::Ref& ref);

// Points the container's interface sound player at the chosen output device (the settings' output device
// while there is no audio device service); once `shell` has ended the player gets no device (the default).
void wireAppSoundOutput(state::ProviderContainer& container, state::AliveToken shell);

// What the application shell calls when it is created: readDomainControllers, then the interface sounds'
// resolvers: a deafened user hears only the deafen cues, and sounds go to the chosen output device. The
// resolvers answer "not deafened" and "no device" once `shell` has ended.
void eagerInitDomainControllers(state::ProviderContainer& container, state::AliveToken shell);

}  // namespace talemo::app
