#include "features/calls/streams/call_stream_screens.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/calls/diagnostics/voice_diagnostics_screen.h"
#include "features/calls/share/pick_and_start_share.h"
#include "features/calls/share/screen_share_settings_popover.h"
#include "features/calls/streams/stream_fullscreen_overlay.h"
#include "features/calls/streams/stream_pip.h"
#include "features/calls/streams/stream_popout.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::calls {

void registerCallStreamScreens() {
    // The pop-out windows of the process, made on the first pop-out and kept until the application quits.
    if (!voice::installedPopoutWindowHost()) {
        auto host = std::make_shared<InProcessPopoutHost>(mediaServerPopoutRooms());
        voice::installPopoutWindowHost(host);
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [weak = std::weak_ptr(host)] {
                if (auto h = weak.lock()) h->destroyAll();
            });
    }
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::voiceDiagnostics,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            return new VoiceDiagnosticsScreen(args.name, parent);
        });
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::streamPipHost,
                                     [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) { return makeStreamPipHost(graph, parent); });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::streamFullscreen,
        [](state::ProviderContainer& graph, QWidget*, const shell_slots::ShellSlotArgs& args) {
            graph.read(voice::voiceControllerProvider.notifier()).setFullscreenStream(args.userId);
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::screenSharePick,
        [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs&) {
            state::spawnFor(from)(pickAndStartScreenShare(&graph, QPointer<QWidget>(from)),
                                  QStringLiteral("voice.screenShare.pick"));
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::screenShareSettings,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            ScreenSharePopoverPlace place;
            place.align = args.id == u"end" ? ui::AnchoredAlign::end : ui::AnchoredAlign::start;
            place.grow = args.section == u"below"   ? ui::MenuGrow::below
                         : args.section == u"right" ? ui::MenuGrow::right
                                                    : ui::MenuGrow::above;
            toggleScreenSharePopover(from, place);
        });
}

}  // namespace talemo::calls
