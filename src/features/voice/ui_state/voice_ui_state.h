#pragma once

// The voice state that the sidebar's foot and the home sidebar read: the session flags (a stand-in that is
// never in a voice session until the voice controller is part of this build: the own microphone and sound
// flags only) and the friends in voice, from the voice engine's presence and the voice directory.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/friends/peer_voice.h"
#include "features/voice/session/voice_session_types.h"

namespace talemo::voice {

struct VoiceUiState {
    bool active = false;      // a voice session is running
    bool muted = false;       // the own microphone is muted
    bool deafened = false;    // the own sound is off
    bool listenOnly = false;  // the session only listens
    QSet<QString> speaking = {};
    std::optional<ActiveVoiceChannel> surface = std::nullopt;  // the session's surface, none without one
    VoiceConnectionState connection = VoiceConnectionState::idle;
    // Who is in each voice channel (or direct call), in presence order.
    std::vector<std::pair<QString, std::vector<contracts::VoiceParticipant>>> participants = {};
    bool degradedPath = false;  // the media path goes over TCP or a relay
    std::optional<QString> serverNodeId = std::nullopt;
    std::optional<QString> serverNodeRegion = std::nullopt;
    bool recordingVoiceNote = false;  // a voice note is being held or locked
    bool afk = false;                 // away, with the microphone on voice activity
    bool afkSpeaking = false;         // away and talking
    bool isSpeaking(const QString& userId) const { return speaking.contains(userId); }
    bool operator==(const VoiceUiState&) const = default;
};

class VoiceController : public state::Notifier<VoiceUiState> {
public:
    VoiceUiState build() override { return {}; }
    void toggleMute();
    void toggleDeafen();
    // Leaves the voice channel or direct call of the session.
    void leaveChannel();
    void setAfk(bool afk);
};

extern const state::NotifierProvider<VoiceController> voiceControllerProvider;

struct VoicePresenceState;
// The presence in the form of the friends' voice helpers; `active` is the session's channel.
friends::VoicePresence friendsPresenceOf(const VoicePresenceState& presence,
                                         const std::optional<QString>& active);

// The voice channels where friends talk now, ranked; empty while no voice presence is known.
extern const state::Provider<std::vector<friends::NowVoiceCard>> nowVoiceCardsProvider;
// All of those cards (the home block shows the first three of them).
extern const state::Provider<std::vector<friends::NowVoiceCard>> friendsNowCardsProvider;

}  // namespace talemo::voice
