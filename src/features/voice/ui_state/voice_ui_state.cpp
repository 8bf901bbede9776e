#include "features/voice/ui_state/voice_ui_state.h"

#include "core/state/ref.h"
#include "features/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/voice/presence/voice_affinity.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/voice_engine.h"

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

friends::VoicePresence friendsPresenceOf(const VoicePresenceState& presence,
                                         const std::optional<QString>& active) {
    friends::VoicePresence out;
    out.byChannel.reserve(presence.byChannel.size());
    for (const auto& [channel, roster] : presence.byChannel)
        out.byChannel.emplace_back(channel, roster.toVector());
    out.active = active;
    return out;
}

const state::Provider<std::vector<friends::NowVoiceCard>> friendsNowCardsProvider(
    "friendsNowCardsProvider", [](state::Ref& ref) {
        const auto presence = ref.watch(voiceEngineProvider);
        const auto& directory = ref.watch(voiceDirectoryProvider);
        const auto friendsList = ref.watch(state::select(
            friends::friendsControllerProvider, [](const friends::FriendsState& s) { return s.friends; }));
        const auto session = ref.watch(voiceControllerProvider);
        std::optional<QString> active;
        if (session.surface) active = session.surface->id;
        const auto view = friendsPresenceOf(*presence, active);
        const auto inVoice = friends::friendsInVoice(friendsList, view, directory);
        const auto& scores = ref.watch(voiceAffinityControllerProvider);
        const friends::VoiceAffinity affinity{.server = scores.serverScores, .channel = scores.channelScores};
        return friends::friendsNowCards(inVoice, view, affinity, ref.watch(auth::selfUserIdProvider));
    });

const state::Provider<std::vector<friends::NowVoiceCard>> nowVoiceCardsProvider(
    "nowVoiceCardsProvider", [](state::Ref& ref) {
        auto cards = ref.watch(friendsNowCardsProvider);
        if (cards.size() > 3) cards.resize(3);
        return cards;
    });

}  // namespace talemo::voice
