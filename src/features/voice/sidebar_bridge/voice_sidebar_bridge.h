#pragma once

// Keeps the server sidebar's voice presence in step with the voice engine: who sits in each voice channel
// (hidden seats left out, but for the user's own), the head counts of channels reported by number only,
// and the user's own channel.

#include "core/state/provider.h"
#include "features/servers/sidebar/sidebar_model.h"

namespace talemo::voice {

struct VoicePresenceState;

// The sidebar's form of the presence, for the user `selfId` in the channel `activeChannelId`.
servers::VoicePresenceState sidebarPresenceOf(const VoicePresenceState& presence,
                                              const std::optional<QString>& selfId,
                                              const std::optional<QString>& activeChannelId, bool joined);

// Read once per container (the domain wiring does): from then on the sidebar follows the engine.
extern const state::Provider<bool> voiceSidebarBridgeProvider;

// The sidebar's voice openers: a tap on a voice channel joins it.
void registerVoiceOpeners();

}  // namespace talemo::voice
