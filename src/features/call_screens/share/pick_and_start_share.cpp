#include "features/call_screens/share/pick_and_start_share.h"

#include <QWidget>

#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "features/call_screens/share/screen_share_picker.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::call_screens {

const state::Provider<ScreenShareStarter> screenShareStarterProvider(
    "screenShareStarterProvider", [](state::Ref&) {
        return ScreenShareStarter([](const voice::ScreenShareSource& source) {
            logging::AppLogger::root().info(QStringLiteral("voice.screenShare.start.unavailable: source=") +
                                            source.id.value_or(QStringLiteral("-")));
        });
    });

QCoro::Task<> pickAndStartScreenShare(state::ProviderContainer* graph, QPointer<QWidget> from) {
    if (!graph || !from) co_return;
    // The voice controller lives as long as the account's container: its token tells whether the
    // container is still the one this share was asked in.
    const state::AliveToken alive = graph->read(voice::voiceControllerProvider.notifier()).aliveToken();
    auto picking = showScreenSharePicker(from);
    const std::optional<voice::ScreenShareSource> source = co_await std::move(picking);
    if (!source || !alive || !from) co_return;
    const ScreenShareStarter start = graph->read(screenShareStarterProvider);
    if (start) start(*source);
}

}  // namespace talemo::call_screens
