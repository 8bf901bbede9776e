#include "features/shell/home/safe_menu.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/error_text.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/friends/friends_controller.h"
#include "features/shell/home/home_sidebar_metrics.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::home {

using contracts::DmPayload;

namespace {

QCoro::Task<> pinSafe(state::ProviderContainer* container, QString id, bool pin) {
    const auto explain = folders::PinLimitExplainer::of(*container);
    auto& friendsController = container->read(friends::safesProvider.notifier());
    try {
        auto change = pin ? friendsController.pinSafe(id) : friendsController.unpinSafe(id);
        co_await change;
    } catch (...) {
        const auto failure = std::current_exception();
        if (explain(failure)) co_return;
        logging::AppLogger::root().warning(QStringLiteral("safe pin.error: ") + net::errorText(failure));
    }
}

}  // namespace

QCoro::Task<> confirmDeleteSafe(QWidget* context, DmPayload safe) {
    QPointer<QWidget> where(context);
    auto* container = ui::envOf(context).container();
    if (!container) co_return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const QString title = safe.title.value_or(QString());
    auto ask = ui::showAppModal<bool>(
        context,
        [tr, title](ui::Layer& layer) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("safe-delete-dialog"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(tr.t("safe.delete.title")));
            column->addWidget(new ui::ModalBody(tr.t("safe.delete.body", {{"name", title}})));
            ui::Layer* modal = &layer;
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [modal] { modal->close(false); });
            cancel->setObjectName(QStringLiteral("safe-delete-cancel"));
            auto* confirm = ui::makePrimaryButton(
                tr.t("chat.action.delete"), [modal] { modal->close(true); }, true);
            confirm->setObjectName(QStringLiteral("safe-delete-confirm"));
            column->addWidget(new ui::ModalFooter({cancel, confirm}));
            return box;
        },
        ui::ModalOptions{});
    const auto answer = co_await ask;
    // The window may have moved to another account while the dialog was open.
    if (answer != true || !where || ui::envOf(where).container() != container) co_return;
    auto& toasts = container->read(ui::statusToastsProvider.notifier());
    auto toastsAlive = toasts.aliveToken();
    try {
        auto remove = container->read(friends::safesProvider.notifier()).deleteSafe(safe.conversationId);
        co_await remove;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("safe delete.error: ") +
                                           net::errorText(std::current_exception()));
        if (toastsAlive) toasts.show(tr.t("safe.delete.failed"));
    }
}

ui::Layer* showSafeContextMenu(QWidget* context, const DmPayload& safe, std::optional<QPoint> globalPosition,
                               std::optional<QRectF> anchorRect) {
    auto* container = ui::envOf(context).container();
    if (!container) return nullptr;
    QPointer<QWidget> where(context);
    ui::MenuRows rows = [where, container, safe](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        const ui::Env& env = ui::envOf(where);
        ui::Layer* layer = &menu;
        const bool pinned = safe.pinPosition.has_value();
        const QString id = safe.conversationId;
        ui::MenuItem pin;
        pin.label = env.text(pinned ? i18n::trKey("chat.action.unpin") : i18n::trKey("chat.action.pin"));
        pin.icon = pinned ? ui::AppIconName::pushPinSlash : ui::AppIconName::pin;
        pin.key = pinned ? QStringLiteral("safe-menu:unpin") : QStringLiteral("safe-menu:pin");
        pin.onTap = [layer, where, container, id, pinned] {
            layer->close();
            if (where && ui::envOf(where).container() == container)
                state::spawn(pinSafe(container, id, !pinned), QStringLiteral("safe pin"));
        };
        out.push_back(ui::contextMenuItem(std::move(pin)));
        out.push_back(ui::contextMenuSeparator());
        ui::MenuItem remove;
        remove.label = env.text(i18n::trKey("chat.action.delete"));
        remove.icon = ui::AppIconName::trash;
        remove.danger = true;
        remove.key = QStringLiteral("safe-menu:delete");
        remove.onTap = [layer, where, safe] {
            layer->close();
            if (where) state::spawn(confirmDeleteSafe(where, safe), QStringLiteral("safe delete"));
        };
        out.push_back(ui::contextMenuItem(std::move(remove)));
        return out;
    };
    ui::MenuOptions options;
    if (anchorRect) options.anchorRect = *anchorRect;
    if (globalPosition) options.globalPosition = QPointF(*globalPosition);
    options.width = HomeMenuMetrics::width;
    options.sheetTitle = safe.title.value_or(QString());
    return ui::openAdaptiveMenu(context, std::move(rows), options);
}

}  // namespace talemo::home
