#include "features/control/control_scenarios/control_confirm.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/control/control_scenarios_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

QCoro::Task<> confirmStopRun(QWidget* from, state::ProviderContainer* container, QString channelId,
                             std::optional<QString> runId, QString scenarioId, QString name) {
    QPointer<QWidget> screen(from);
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const state::OwnerToken account = container->ownerToken();
    auto asked =
        showControlConfirm(from, tr, tr.t("control.buttons.stop.go"),
                           tr.t("control.buttons.stop.title", {{QStringLiteral("name"), name}}), {}, true);
    const std::optional<bool> yes = co_await std::move(asked);
    if (yes != true || !screen) co_return;
    // The question may have stood while the account went or was switched: the stop goes to the screen's own.
    state::ProviderContainer* current = ui::containerStillOf(screen, account);
    if (!current) co_return;
    auto& scenarios = current->read(controlScenariosControllerProvider.notifier());
    // The stop the user confirmed ends only with the account's scenarios; the screen may go meanwhile.
    const state::Owner owner(scenarios.aliveToken());
    try {
        auto stopping = state::owned(owner, scenarios.stopRun(channelId, std::move(runId), scenarioId));
        co_await stopping;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (screen) ui::showStatusToast(screen, error_texts::controlErrorText(tr, std::current_exception()));
    }
}

}  // namespace talemo::control
