#include "features/voice/ui_state/voice_seats.h"

#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"

namespace talemo::voice {

namespace {

std::optional<QString> activeChannelOf(state::Ref& ref) {
    return ref.watch(
        state::select(voiceControllerProvider, [](const VoiceUiState& s) -> std::optional<QString> {
            if (!s.active) return std::nullopt;
            return s.active->id;
        }));
}

}  // namespace

std::optional<friends::PeerVoice> peerVoiceSeat(state::ProviderContainer& graph, const QString& userId) {
    const auto presence = graph.read(voiceEngineProvider);
    const auto& directory = graph.read(voiceDirectoryProvider);
    const auto session = graph.read(voiceControllerProvider);
    std::optional<QString> active;
    if (session.active) active = session.active->id;
    const friends::VoicePresence view = friendsPresenceOf(*presence, active);
    return friends::seatOf(view, directory, userId, graph.read(accounts::selfUserIdProvider), true);
}

const state::Provider<QSet<QString>> visibleVoiceUserIdsProvider(
    "visibleVoiceUserIdsProvider", [](state::Ref& ref) {
        const auto presence = ref.watch(voiceEngineProvider);
        const auto& directory = ref.watch(voiceDirectoryProvider);
        const auto view = friendsPresenceOf(*presence, activeChannelOf(ref));
        return friends::visibleVoiceUserIds(view, directory, ref.watch(accounts::selfUserIdProvider));
    });

const state::Provider<std::vector<friends::FriendInVoice>> friendsInVoiceProvider(
    "friendsInVoiceProvider", [](state::Ref& ref) {
        const auto presence = ref.watch(voiceEngineProvider);
        const auto& directory = ref.watch(voiceDirectoryProvider);
        const auto friendsList = ref.watch(state::select(
            friends::friendsControllerProvider, [](const friends::FriendsState& s) { return s.friends; }));
        const auto view = friendsPresenceOf(*presence, activeChannelOf(ref));
        return friends::friendsInVoice(friendsList, view, directory);
    });

const state::Provider<std::map<QString, ServerVoiceMark>> serverVoiceMarksProvider(
    "serverVoiceMarksProvider", [](state::Ref& ref) {
        const auto presence = ref.watch(voiceEngineProvider);
        const auto& directory = ref.watch(voiceDirectoryProvider);
        const auto selfId = ref.watch(accounts::selfUserIdProvider);
        const auto view = friendsPresenceOf(*presence, activeChannelOf(ref));
        std::map<QString, ServerVoiceMark> out;
        // As `visibleVoiceOccupancy` counts, for every server at once.
        for (const auto& [channelId, participants] : view.byChannel) {
            const auto meta = directory.find(channelId);
            if (meta == directory.end() || meta->second.callRoom || participants.empty()) continue;
            out[meta->second.serverId].occupancy += static_cast<int>(participants.size());
        }
        // The own seat, hidden or not, marks its server.
        if (selfId) {
            if (const auto seat = friends::seatOf(view, directory, *selfId, selfId, false)) {
                if (!seat->channel.serverId.isEmpty()) out[seat->channel.serverId].selfInVoice = true;
            }
        }
        return out;
    });

}  // namespace talemo::voice
