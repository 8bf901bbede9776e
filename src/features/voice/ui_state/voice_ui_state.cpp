#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::voice {

void VoiceController::toggleMute() {
    VoiceUiState next = state();
    next.muted = !next.muted;
    setState(std::move(next));
}

void VoiceController::toggleDeafen() {
    VoiceUiState next = state();
    next.deafened = !next.deafened;
    setState(std::move(next));
}

void VoiceController::leaveChannel() {
    VoiceUiState next = state();
    next.active = false;
    next.speaking = {};
    next.surface.reset();
    next.connection = VoiceConnectionState::idle;
    next.afk = next.afkSpeaking = false;
    setState(std::move(next));
}

void VoiceController::setAfk(bool afk) {
    VoiceUiState next = state();
    next.afk = afk;
    if (!afk) next.afkSpeaking = false;
    setState(std::move(next));
}

const state::NotifierProvider<VoiceController> voiceControllerProvider("voiceControllerProvider");

const state::Provider<std::vector<friends::NowVoiceCard>> friendsNowCardsProvider(
    "friendsNowCardsProvider", [](state::Ref&) { return std::vector<friends::NowVoiceCard>(); });

const state::Provider<std::vector<friends::NowVoiceCard>> nowVoiceCardsProvider(
    "nowVoiceCardsProvider", [](state::Ref& ref) {
        auto cards = ref.watch(friendsNowCardsProvider);
        if (cards.size() > 3) cards.resize(3);
        return cards;
    });

}  // namespace talemo::voice
