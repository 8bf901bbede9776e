#include "features/control/cards/view/card_delete_flow.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/control/cards/cards_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/check_row.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

QCoro::Task<bool> deleteCardFlow(QWidget* from, state::ProviderContainer* container,
                                 contracts::ControlCardPayload card, QString channelName) {
    QPointer<QWidget> self(from);
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    QStringList own;
    for (const auto& b : card.buttons)
        if (b.own && !own.contains(b.scenarioName)) own << b.scenarioName;
    ui::ModalOptions options;
    options.width = 520;
    auto asked = ui::showAppModal<bool>(
        from,
        [tr, card, own, channelName](ui::Layer& modal) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-card-delete"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(
                new ui::ModalHeader(tr.t("controlCard.delete.title", {{QStringLiteral("name"), card.name}})));
            QStringList quoted;
            for (const QString& n : own) quoted << QStringLiteral("«") + n + QStringLiteral("»");
            column->addWidget(new ui::ModalBody(
                own.isEmpty() ? tr.t("controlCard.delete.body")
                              : tr.t("controlCard.delete.bodyOwn",
                                     {{QStringLiteral("channel"), channelName},
                                      {QStringLiteral("count"), qint64(own.size())},
                                      {QStringLiteral("names"), quoted.join(QStringLiteral(", "))}})));
            ui::CheckRow* check = nullptr;
            if (!own.isEmpty()) {
                check = new ui::CheckRow(tr.t("controlCard.delete.scenarios"), true, {});
                check->setObjectName(QStringLiteral("card-delete-scenarios"));
                check->setOnChanged([check](bool value) { check->setValue(value); });
                column->addSpacing(12);
                column->addWidget(check);
            }
            ui::Layer* layer = &modal;
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
            QPointer<ui::CheckRow> box2(check);
            auto* go = ui::makePrimaryButton(
                tr.t("controlCard.delete.confirm"),
                [layer, box2] { layer->close(box2 ? box2->value() : false); }, true);
            go->setObjectName(QStringLiteral("control-confirm-go"));
            column->addWidget(new ui::ModalFooter({cancel, go}));
            return box;
        },
        options);
    const state::OwnerToken account = container->ownerToken();
    const std::optional<bool> scenarios = co_await std::move(asked);
    if (!scenarios || !self) co_return false;
    // The account may have gone, or been switched, while the question stood: the deletion is made only in
    // the account the card belongs to.
    state::ProviderContainer* current = ui::containerStillOf(self, account);
    if (!current) co_return false;
    auto& cards = current->read(controlCardsControllerProvider.notifier());
    // The deletion the user confirmed ends only with the account's cards; the screen may close meanwhile.
    const state::Owner owner(cards.aliveToken());
    std::exception_ptr failure;
    try {
        auto removing = state::owned(owner, cards.remove(card.controlId, card.id, *scenarios));
        co_await removing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return true;
    if (self) ui::showStatusToast(self, error_texts::controlErrorText(tr, failure));
    co_return false;
}

}  // namespace talemo::control
