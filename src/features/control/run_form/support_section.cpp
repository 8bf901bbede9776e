#include "features/control/run_form/support_section.h"

#include <QVBoxLayout>
#include <QWidget>

#include "core/i18n/i18n_providers.h"
#include "core/state/provider_container.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

void openSupportSection(QWidget* from) {
    if (!from) return;
    state::ProviderContainer* container = ui::envOf(from).container();
    const i18n::Translator tr = container ? container->read(i18n::translatorProvider) : i18n::Translator();
    ui::ModalOptions options;
    options.width = 440;
    ui::openAppModal(
        from,
        [tr](ui::Layer& modal) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("settings-support"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(tr.t("settings.about.support")));
            column->addWidget(new ui::ModalBody(tr.t("controlCard.support.body")));
            ui::Layer* layer = &modal;
            column->addWidget(new ui::ModalFooter(
                {ui::makePrimaryButton(tr.t("common.close"), [layer] { layer->close(); })}));
            return box;
        },
        options);
}

}  // namespace talemo::control
