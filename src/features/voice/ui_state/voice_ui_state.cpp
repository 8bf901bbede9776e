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

QCoro::Task<> VoiceController::leaveChannel() {
    VoiceUiState next = state();
    next.active = false;
    next.speaking = {};
    setState(std::move(next));
    co_return;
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
