#include "features/chat/actions/select_text_sheet.h"

#include <QVBoxLayout>

#include "features/chat/actions/message_actions_metrics.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/selectable_text.h"

namespace talemo::chat {

ui::Layer* showSelectTextSheet(QWidget* context, const QString& text) {
    if (!context) return nullptr;
    return ui::openPhoneSheet(
        context,
        [text](ui::Layer&) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("message-select-sheet"));
            auto* column = new QVBoxLayout(box);
            using M = SelectTextSheetMetrics;
            column->setContentsMargins(M::side, M::top, M::side, M::bottom);
            ui::TextStyle style = ui::TextStyle::of(M::text);
            style.role = ui::Ink::text;
            auto* selectable = new ui::SelectableText({ui::InlineRun::words(text)}, style, box);
            selectable->setObjectName(QStringLiteral("message-select-text"));
            selectable->setSelectable(true);
            column->addWidget(selectable);
            return box;
        },
        QStringLiteral("message-select-sheet"));
}

}  // namespace talemo::chat
