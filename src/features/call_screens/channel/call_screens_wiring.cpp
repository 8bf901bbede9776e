#include "features/call_screens/channel/call_screens_wiring.h"

#include "core/contracts/server.gen.h"
#include "core/state/spawn.h"
#include "features/call_screens/channel/call_controls_bar.h"
#include "features/call_screens/channel/voice_call_view.h"
#include "features/call_screens/channel/voice_join.h"
#include "features/call_screens/channel/voice_side_panels.h"
#include "features/servers/servers_controller.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"

namespace talemo::call_screens {

namespace {

// A voice channel's row: whether the view follows is asked before the join (being there already counts
// as before the click), then the join (with the switch question), then the view opens when it follows.
QCoro::Task<> joinFromRow(QPointer<QWidget> from, state::ProviderContainer* graph, QString channelId,
                          QString name) {
    const bool follows = voiceViewFollowsClick(*graph, channelId);
    const state::AliveToken alive = graph->read(view::viewControllerProvider.notifier()).aliveToken();
    // A room entry opens a temporary room; the view follows into the room.
    for (const contracts::ChannelPayload& channel :
         graph->read(servers::serversControllerProvider).channels())
        if (channel.id == channelId && channel.isEntry()) {
            auto room = requestJoinRoom(from, channel);
            const std::optional<QString> roomId = co_await std::move(room);
            if (!roomId || !follows || !alive.alive()) co_return;
            graph->read(view::viewControllerProvider.notifier()).selectChannel(*roomId);
            co_return;
        }
    auto join = requestJoinVoice(from, channelId, name);
    const bool joined = co_await std::move(join);
    if (!joined || !follows || !alive.alive()) co_return;
    graph->read(view::viewControllerProvider.notifier()).selectChannel(channelId);
}

}  // namespace

void registerCallScreens() {
    using shell::ShellSlot;
    shell::setShellSlotMaker(
        ShellSlot::voiceCallView,
        [](state::ProviderContainer&, const shell::ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            // The phone voice bar embeds the view without its header and bar (section "embedded").
            const bool standalone = args.section != QLatin1String("embedded");
            // A direct call is shown by its conversation id.
            const QString id = args.channelId.isEmpty() ? args.conversationId : args.channelId;
            return new VoiceCallView(id, args.name, standalone, parent);
        });
    shell::setShellSlotMaker(ShellSlot::voiceChatPanel,
                             [](state::ProviderContainer&, const shell::ShellSlotArgs&,
                                QWidget* parent) -> QWidget* { return new VoiceChannelChatPanel(parent); });
    shell::setShellSlotMaker(ShellSlot::voiceResumeCard,
                             [](state::ProviderContainer&, const shell::ShellSlotArgs&,
                                QWidget* parent) -> QWidget* { return new VoiceResumeCard(parent); });
    shell::setShellOpener(
        shell::ShellOpener::joinVoiceChannel,
        [](state::ProviderContainer& graph, QWidget* from, const shell::ShellSlotArgs& args) {
            state::spawn(joinFromRow(QPointer<QWidget>(from), &graph, args.channelId, args.name),
                         QStringLiteral("voice.join"));
        });
    shell::setShellOpener(shell::ShellOpener::cameraOn,
                          [](state::ProviderContainer& graph, QWidget* from, const shell::ShellSlotArgs&) {
                              requestCameraOn(graph, from);
                          });
}

}  // namespace talemo::call_screens
