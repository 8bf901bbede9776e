#pragma once

// The least of the voice state that the sidebar's foot and the home sidebar read while the voice engine is
// not part of this build: never in a voice session, the own microphone and sound flags, and no friends in
// voice. The voice engine replaces these providers.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/friends/peer_voice.h"

namespace talemo::voice {

struct VoiceUiState {
    bool active = false;      // a voice session is running
    bool muted = false;       // the own microphone is muted
    bool deafened = false;    // the own sound is off
    bool listenOnly = false;  // the session only listens
    QSet<QString> speaking = {};
    bool isSpeaking(const QString& userId) const { return speaking.contains(userId); }
    bool operator==(const VoiceUiState&) const = default;
};

class VoiceController : public state::Notifier<VoiceUiState> {
public:
    VoiceUiState build() override { return {}; }
    void toggleMute();
    void toggleDeafen();
    // Leaves the current voice channel or call; completes when left.
    QCoro::Task<> leaveChannel();
};

extern const state::NotifierProvider<VoiceController> voiceControllerProvider;

// The voice channels where friends talk now, ranked; empty while no voice presence is known.
extern const state::Provider<std::vector<friends::NowVoiceCard>> nowVoiceCardsProvider;
// All of those cards (the home block shows the first three of them).
extern const state::Provider<std::vector<friends::NowVoiceCard>> friendsNowCardsProvider;

}  // namespace talemo::voice
