#include "features/chat/list/unsent_menu.h"

#include <QPointer>
#include <QVBoxLayout>

#include "features/chat/list/list_chrome_metrics.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::chat {

void showUnsentMenu(QWidget* context, const i18n::Translator& tr, QRect anchor, bool glyphRight,
                    std::function<void()> retry, std::function<void()> remove) {
    if (!context) return;
    QPointer<QWidget> from(context);
    const QString retryText = tr.t("message.retry");
    const QString deleteText = tr.t("chat.action.delete");
    ui::MenuOptions options;
    options.anchorRect = QRectF(anchor);
    options.align = glyphRight ? ui::AnchoredAlign::start : ui::AnchoredAlign::end;
    options.width = 240;
    ui::openAdaptiveMenu(
        context,
        [from, retryText, deleteText, retry = std::move(retry), remove = std::move(remove)](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            ui::MenuItem again;
            again.label = retryText;
            again.key = QStringLiteral("unsent-menu-retry");
            again.onTap = [from, layer, retry] {
                layer->close();
                if (from && retry) retry();
            };
            ui::MenuItem drop;
            drop.label = deleteText;
            drop.key = QStringLiteral("unsent-menu-delete");
            drop.danger = true;
            drop.onTap = [from, layer, remove] {
                layer->close();
                if (from && remove) remove();
            };
            return std::vector<QWidget*>{ui::contextMenuItem(again), ui::contextMenuItem(drop)};
        },
        options);
}

QCoro::Task<bool> showDeleteMessageDialog(QWidget* context, i18n::Translator tr, bool phone) {
    if (!context) co_return false;
    const QString title = tr.t("message.deleteTitle");
    const QString text = tr.t("message.deleteConfirm");
    const QString hint = tr.t("message.deleteProtip");
    const QString cancel = tr.t("common.cancel");
    const QString confirm = tr.t("message.delete");
    std::function<QWidget*(ui::Layer&)> builder = [=](ui::Layer& modal) {
        ui::Layer* layer = &modal;
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("message-delete"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(title, text));
        if (!phone) {
            auto* tip =
                new ui::TextBox(hint, ui::TextStyle::of(UnsentMenuMetrics::hintText).ink(ui::Ink::n400));
            tip->setObjectName(QStringLiteral("message-delete-hint"));
            column->addWidget(new ui::ModalBody(tip));
        }
        auto* no = ui::makeSecondaryButton(cancel, [layer] { layer->close(false); });
        no->setObjectName(QStringLiteral("message-delete-cancel"));
        auto* yes = ui::makePrimaryButton(
            confirm, [layer] { layer->close(true); }, true);
        yes->setObjectName(QStringLiteral("message-delete-confirm"));
        column->addWidget(new ui::ModalFooter({no, yes}));
        return content;
    };
    auto shown = ui::showAppModal<bool>(context, builder);
    const std::optional<bool> chosen = co_await std::move(shown);
    co_return chosen.value_or(false);
}

}  // namespace talemo::chat
