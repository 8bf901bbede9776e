#include "features/voice/sidebar_bridge/voice_sidebar_bridge.h"

#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "shared/shell_slots/shell_slots.h"

#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/voice/presence/voice_presence_state.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"

namespace talemo::voice {

servers::VoicePresenceState sidebarPresenceOf(const VoicePresenceState& presence,
                                              const std::optional<QString>& selfId,
                                              const std::optional<QString>& activeChannelId, bool joined) {
    servers::VoicePresenceState out;
    for (const auto& [channel, roster] : presence.byChannel) {
        std::vector<servers::VoiceParticipant> shown;
        shown.reserve(roster.size());
        for (const auto& p : roster) {
            if (p.hidden && p.userId != selfId) continue;
            shown.push_back({.userId = p.userId, .joinedAt = p.joinedAt});
        }
        out.participants.emplace(channel, std::move(shown));
    }
    for (const auto& [channel, count] : presence.hiddenCounts) out.hiddenCounts.emplace(channel, count);
    out.activeChannelId = activeChannelId;
    out.joined = joined;
    return out;
}

const state::Provider<bool> voiceSidebarBridgeProvider("voiceSidebarBridgeProvider", [](state::Ref& ref) {
    state::ProviderContainer* graph = &ref.container();
    const auto push = [graph] {
        const auto presence = graph->read(voiceEngineProvider);
        const auto& session = graph->read(voiceControllerProvider);
        std::optional<QString> active;
        if (session.active && session.active->kind == VoiceSurfaceKind::channel) active = session.active->id;
        graph->read(servers::voicePresenceProvider.notifier())
            .set(sidebarPresenceOf(*presence, graph->read(accounts::selfUserIdProvider), active,
                                   session.active.has_value()));
    };
    ref.listen(voiceEngineProvider, [push](const auto*, const auto&) { push(); });
    ref.listen(voiceControllerProvider, [push](const auto*, const auto&) { push(); });
    push();
    return true;
});

void registerVoiceOpeners() {
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::joinVoiceChannel,
        [](state::ProviderContainer& graph, QWidget*, const shell_slots::ShellSlotArgs& args) {
            auto& voice = graph.read(voiceControllerProvider.notifier());
            const state::Owner owner(voice.aliveToken());
            state::spawnFor(owner)(voice.joinChannel(args.channelId, args.name),
                                   QStringLiteral("voice.join"));
        });
}

}  // namespace talemo::voice
