#include "features/call_screens/streams/call_stream_screens.h"

#include <QPointer>
#include <QWidget>

#include "core/state/spawn.h"
#include "features/call_screens/diagnostics/voice_diagnostics_screen.h"
#include "features/call_screens/share/pick_and_start_share.h"
#include "features/shell/shell_slots.h"

namespace talemo::call_screens {

void registerCallStreamScreens() {
    shell::setShellSlotMaker(
        shell::ShellSlot::voiceDiagnostics,
        [](state::ProviderContainer&, const shell::ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            return new VoiceDiagnosticsScreen(args.name, parent);
        });
    shell::setShellOpener(shell::ShellOpener::screenSharePick,
                          [](state::ProviderContainer& graph, QWidget* from, const shell::ShellSlotArgs&) {
                              state::spawn(pickAndStartScreenShare(&graph, QPointer<QWidget>(from)),
                                           QStringLiteral("voice.screenShare.pick"));
                          });
}

}  // namespace talemo::call_screens
