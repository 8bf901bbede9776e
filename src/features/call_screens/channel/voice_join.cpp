#include "features/call_screens/channel/voice_join.h"

#include <QVBoxLayout>

#include "core/state/provider_container.h"
#include "features/call_screens/channel/call_texts.h"
#include "features/settings/settings_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"

namespace talemo::call_screens {

namespace {

ui::AppButton::Options outlineSwitchButton() {
    ui::AppButton::Options o;
    o.kind = ui::AppButtonKind::outline;
    return o;
}

QWidget* switchDialog(ui::Layer& layer, const i18n::Translator& tr, const QString& from, const QString& to) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("voice-switch-confirm"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ui::ModalHeader(tr.t("voice.switch.confirmTitle")));
    column->addWidget(new ui::ModalBody(tr.t("voice.switch.confirmBody", {{"from", from}, {"to", to}})));
    auto* cancel = new ui::AppButton(
        tr.t("common.cancel"), [&layer] { layer.close(false); }, outlineSwitchButton());
    cancel->setObjectName(QStringLiteral("voice-switch-cancel"));
    auto* go = new ui::AppButton(tr.t("voice.switch.confirmAction"), [&layer] { layer.close(true); }, {});
    go->setObjectName(QStringLiteral("voice-switch-go"));
    column->addWidget(new ui::ModalFooter({cancel, go}));
    return box;
}

}  // namespace

QCoro::Task<bool> requestJoinVoice(QPointer<QWidget> context, QString channelId, QString channelName) {
    if (!context) co_return false;
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) co_return false;
    state::ProviderContainer* graph = env->container();
    auto& voice = graph->read(voice::voiceControllerProvider.notifier());
    const state::AliveToken alive = voice.aliveToken();
    const voice::VoiceUiState& s = graph->read(voice::voiceControllerProvider);
    const bool confirm = graph->read(settings::settingsControllerProvider).confirmVoiceSwitch;
    if (s.surface && s.surface->id != channelId && confirm) {
        const auto tr = trOf(context);
        const QString from = s.surface->name;
        auto asked = ui::showAppModal<bool>(
            context,
            [tr, from, channelName](ui::Layer& layer) { return switchDialog(layer, tr, from, channelName); },
            ui::ModalOptions{.width = 440});
        const std::optional<bool> answer = co_await std::move(asked);
        if (!alive.alive() || !answer || !*answer) co_return false;
    }
    auto join = voice.joinChannel(channelId, channelName);
    co_await std::move(join);
    co_return alive.alive();
}

bool voiceViewFollowsClick(state::ProviderContainer& graph, const QString& channelId) {
    const voice::VoiceUiState& s = graph.read(voice::voiceControllerProvider);
    if (s.surface && s.surface->id == channelId) return true;
    return graph.read(settings::settingsControllerProvider).openVoiceViewOnJoin;
}

}  // namespace talemo::call_screens
