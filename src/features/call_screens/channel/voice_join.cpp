#include "features/call_screens/channel/voice_join.h"

#include "core/state/provider_container.h"
#include "features/call_screens/common/voice_switch.h"
#include "features/settings/settings_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"

namespace talemo::call_screens {

QCoro::Task<bool> requestJoinVoice(QPointer<QWidget> context, QString channelId, QString channelName) {
    if (!context) co_return false;
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) co_return false;
    state::ProviderContainer* graph = env->container();
    auto& voice = graph->read(voice::voiceControllerProvider.notifier());
    const state::AliveToken alive = voice.aliveToken();
    auto asking = confirmVoiceSwitch(context, channelId, channelName);
    const bool go = co_await std::move(asking);
    if (!go || !alive.alive()) co_return false;
    auto join = voice.joinChannel(channelId, channelName);
    co_await std::move(join);
    co_return alive.alive();
}

bool voiceViewFollowsClick(state::ProviderContainer& graph, const QString& channelId) {
    const voice::VoiceUiState& s = graph.read(voice::voiceControllerProvider);
    if (s.active && s.active->id == channelId) return true;
    return graph.read(settings::settingsControllerProvider).openVoiceViewOnJoin;
}

}  // namespace talemo::call_screens
