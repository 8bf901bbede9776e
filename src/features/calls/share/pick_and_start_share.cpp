#include "features/calls/share/pick_and_start_share.h"

#include <QPointer>
#include <QWidget>

#include "core/state/owned.h"
#include "core/state/owner_token.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/calls/share/screen_share_picker.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/kit/env.h"

namespace talemo::calls {

// The picked source goes to the voice controller, which publishes it on the share connection.
const state::Provider<ScreenShareStarter> screenShareStarterProvider(
    "screenShareStarterProvider", [](state::Ref& ref) {
        state::ProviderContainer* graph = &ref.container();
        const state::AliveToken alive = ref.read(voice::voiceControllerProvider.notifier()).aliveToken();
        return ScreenShareStarter([graph, alive](const voice::ScreenShareSource& source) {
            if (!alive) return;
            auto& voice = graph->read(voice::voiceControllerProvider.notifier());
            state::spawnFor(voice.aliveToken())(voice.startScreenShare(source),
                                                QStringLiteral("voice.screenShare.start"));
        });
    });

QCoro::Task<> pickAndStartScreenShare(state::ProviderContainer* graph, QPointer<QWidget> from) {
    if (!graph || !from) co_return;
    // The share starts in the graph it was asked in, while the window still shows it.
    const QPointer<QWidget> window(from->window());
    if (ui::accountContainerOf(window) != graph) co_return;
    const state::OwnerToken account = graph->ownerToken();
    auto picking = showScreenSharePicker(from);
    const std::optional<voice::ScreenShareSource> source = co_await std::move(picking);
    state::ProviderContainer* asked = ui::containerStillOf(window, account);
    if (!source || !asked || !from) co_return;
    const ScreenShareStarter start = asked->read(screenShareStarterProvider);
    if (start) start(*source);
}

}  // namespace talemo::calls
