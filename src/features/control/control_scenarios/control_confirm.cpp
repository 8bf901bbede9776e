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

QCoro::Task<std::optional<bool>> showControlConfirm(QWidget* context, i18n::Translator tr,
                                                    QString confirmLabel, QString title, QString body,
                                                    bool danger) {
    ui::ModalOptions options;
    options.width = 520;
    auto asked = ui::showAppModal<bool>(
        context,
        [tr, confirmLabel, title, body, danger](ui::Layer& modal) {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-confirm"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(title));
            if (!body.isEmpty()) column->addWidget(new ui::ModalBody(body));
            ui::Layer* layer = &modal;
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(false); });
            cancel->setObjectName(QStringLiteral("control-confirm-cancel"));
            auto* go = ui::makePrimaryButton(
                confirmLabel, [layer] { layer->close(true); }, danger);
            go->setObjectName(QStringLiteral("control-confirm-go"));
            column->addWidget(new ui::ModalFooter({cancel, go}));
            return box;
        },
        options);
    const std::optional<bool> answer = co_await std::move(asked);
    co_return answer;
}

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
