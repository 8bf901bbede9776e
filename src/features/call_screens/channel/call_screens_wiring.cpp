#include "features/call_screens/channel/call_screens_wiring.h"

#include "features/call_screens/channel/call_controls_bar.h"
#include "features/call_screens/channel/voice_call_view.h"
#include "features/call_screens/channel/voice_side_panels.h"
#include "features/shell/shell_slots.h"

namespace talemo::call_screens {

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
    shell::setShellOpener(shell::ShellOpener::cameraOn,
                          [](state::ProviderContainer& graph, QWidget* from, const shell::ShellSlotArgs&) {
                              requestCameraOn(graph, from);
                          });
}

}  // namespace talemo::call_screens
