#include "features/calls/channel/call_screens_wiring.h"

#include <algorithm>

#include "core/contracts/server.gen.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/calls/channel/call_controls_bar.h"
#include "features/calls/channel/mobile_voice_channel_screen.h"
#include "features/calls/channel/voice_call_view.h"
#include "features/calls/channel/voice_join.h"
#include "features/calls/channel/voice_side_panels.h"
#include "features/calls/common/show_voice_channel.h"
#include "features/calls/common/voice_switch.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::calls {

namespace {

// A voice channel's row: whether the view follows is asked before the join (being there already counts
// as before the click), then the join (with the switch question), then the view opens when it follows,
// with the channel's server first when the view is elsewhere (the home, another server). A room entry
// opens a temporary room, and the view follows into the room.
QCoro::Task<> joinFromRow(QPointer<QWidget> from, state::ProviderContainer* graph, QString serverId,
                          QString channelId, QString name) {
    const bool follows = voiceViewFollowsClick(*graph, channelId);
    const state::AliveToken alive = graph->read(view::viewControllerProvider.notifier()).aliveToken();
    std::optional<QString> joined;
    const auto channels = graph->read(servers::serverChannelsProvider).channels;
    const auto entry =
        std::find_if(channels.begin(), channels.end(),
                     [&](const contracts::ChannelPayload& c) { return c.id == channelId && c.isEntry(); });
    // The join waits as the view's work: what follows it selects in this graph's view.
    if (entry != channels.end()) {
        auto room = state::owned(alive, requestJoinRoom(from, *entry));
        joined = co_await room;
    } else {
        auto join = state::owned(alive, requestJoinVoice(from, channelId, name));
        if (co_await join) joined = channelId;
    }
    if (!joined || !follows) co_return;
    if (serverId.isEmpty()) {
        graph->read(view::viewControllerProvider.notifier()).selectChannel(*joined);
        co_return;
    }
    auto show =
        showVoiceChannel(graph, alive, serverId, *joined, QStringLiteral("voice.join.server.failed: "));
    co_await std::move(show);
}

}  // namespace

void registerCallScreens() {
    using shell_slots::ShellSlot;
    shell_slots::shellSlotMakers.set(
        ShellSlot::voiceCallView,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            // The phone voice bar (section "embedded") and the direct-call stage (section "dm", which has its
            // own clock and circles) embed the view without its header and bar.
            const bool standalone =
                args.section != QLatin1String("embedded") && args.section != QLatin1String("dm");
            // A direct call is shown by its conversation id.
            const QString id = args.channelId.isEmpty() ? args.conversationId : args.channelId;
            return new VoiceCallView(id, args.name, standalone, parent);
        });
    shell_slots::shellSlotMakers.set(
        ShellSlot::phoneVoiceChannel,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            MobileVoiceChannelScreen::Inputs in;
            in.channelId = args.channelId;
            in.channelName = args.name;
            if (!args.serverId.isEmpty()) in.serverId = args.serverId;
            in.showBack = true;
            in.onBack = args.onBack;
            in.onOpenChat = args.onOpenChat;
            return new MobileVoiceChannelScreen(std::move(in), parent);
        });
    shell_slots::shellSlotMakers.set(
        ShellSlot::voiceChatPanel,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            return new VoiceChannelChatPanel(parent);
        });
    shell_slots::shellSlotMakers.set(ShellSlot::voiceResumeCard,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new VoiceResumeCard(parent); });
    shell_slots::shellSlotMakers.set(ShellSlot::voiceLostRow,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new VoiceLostRow(parent); });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::joinVoiceChannel,
        [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            state::spawnFor(graph.ownerToken())(
                joinFromRow(QPointer<QWidget>(from), &graph, args.serverId, args.channelId, args.name),
                QStringLiteral("voice.join"));
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::startDmCall,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            state::spawnFor(from)(requestStartDmCall(QPointer<QWidget>(from), args.conversationId, args.name,
                                                     args.section == u"video"),
                                  QStringLiteral("dm call start"));
        });
    shell_slots::shellOpeners.set(shell_slots::ShellOpener::cameraOn,
                                  [](state::ProviderContainer& graph, QWidget* from,
                                     const shell_slots::ShellSlotArgs&) { requestCameraOn(graph, from); });
}

}  // namespace talemo::calls
