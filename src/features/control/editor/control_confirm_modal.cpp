#include "features/control/editor/control_confirm_modal.h"

#include <QVBoxLayout>

#include "shared/widgets/app_button.h"
#include "shared/widgets/modal.h"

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

}  // namespace talemo::control
