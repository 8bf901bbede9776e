#include "features/calls/common/voice_switch.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/owner_token.h"
#include "core/state/provider_container.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"

namespace talemo::calls {

namespace {

QWidget* voiceSwitchDialog(ui::Layer& layer, const i18n::Translator& tr, const QString& from,
                           const QString& to) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("voice-switch-confirm"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ui::ModalHeader(tr.t("voice.switch.confirmTitle")));
    column->addWidget(new ui::ModalBody(tr.t("voice.switch.confirmBody", {{"from", from}, {"to", to}})));
    ui::AppButton::Options outline;
    outline.kind = ui::AppButtonKind::outline;
    auto* cancel = new ui::AppButton(
        tr.t("common.cancel"), [&layer] { layer.close(false); }, outline);
    cancel->setObjectName(QStringLiteral("voice-switch-cancel"));
    auto* go = new ui::AppButton(tr.t("voice.switch.confirmAction"), [&layer] { layer.close(true); }, {});
    go->setObjectName(QStringLiteral("voice-switch-go"));
    column->addWidget(new ui::ModalFooter({cancel, go}));
    return box;
}

}  // namespace

QCoro::Task<bool> confirmVoiceSwitch(QPointer<QWidget> context, QString targetId, QString targetName) {
    if (!context) co_return false;
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) co_return false;
    state::ProviderContainer* graph = env->container();
    const state::AliveToken alive = graph->read(voice::voiceControllerProvider.notifier()).aliveToken();
    const voice::VoiceUiState& s = graph->read(voice::voiceControllerProvider);
    const bool confirm = graph->read(preferences::settingsControllerProvider).confirmVoiceSwitch;
    if (!s.active || s.active->id == targetId || !confirm) co_return true;
    const i18n::Translator tr =
        env->translator() ? *env->translator() : graph->read(i18n::translatorProvider);
    const QString from = s.active->name;
    auto asked = ui::showAppModal<bool>(
        context,
        [tr, from, targetName](ui::Layer& layer) { return voiceSwitchDialog(layer, tr, from, targetName); },
        ui::ModalOptions{.width = 440});
    const std::optional<bool> answer = co_await std::move(asked);
    co_return alive.alive() && answer&&* answer;
}

QCoro::Task<> requestStartDmCall(QPointer<QWidget> context, QString conversationId, QString title,
                                 bool video) {
    if (!context) co_return;
    // The window outlives the widget asked from (a row may be rebuilt while the dialog stands).
    const QPointer<QWidget> window(context->window());
    state::ProviderContainer* shown = ui::accountContainerOf(window);
    if (!shown) co_return;
    const state::OwnerToken account = shown->ownerToken();
    auto asking = confirmVoiceSwitch(context, conversationId, title);
    const bool go = co_await std::move(asking);
    state::ProviderContainer* graph = go ? ui::containerStillOf(window, account) : nullptr;
    if (!graph) co_return;
    // The form factor at the time of the tap decides where the started call goes.
    const bool phone = platform::isMobileShell(context.data());
    // The call belongs to the account's voice controller; the screen is checked on its own after it.
    auto& voice = graph->read(voice::voiceControllerProvider.notifier());
    auto starting = state::owned(voice.aliveToken(), voice.startDmCall(conversationId, title, video));
    co_await starting;
    if (!phone || !context) co_return;
    // On the phone the call that is now this conversation's shows on its full page.
    const auto& active = graph->read(voice::voiceControllerProvider).active;
    if (!active || active->id != conversationId || active->kind != voice::VoiceSurfaceKind::call) co_return;
    shell_slots::ShellSlotArgs args;
    args.conversationId = conversationId;
    args.name = title;
    if (shell_slots::shellOpeners.has(shell_slots::ShellOpener::phoneCallScreen))
        shell_slots::openShell(shell_slots::ShellOpener::phoneCallScreen, *graph, context, args);
}

}  // namespace talemo::calls
