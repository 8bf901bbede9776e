#include "features/chat/list/rows/notice_row_item.h"

namespace talemo::chat::bubble_row {

QSize NoticeRowItem::layoutBlock(const RowFrame& frame) {
    return notice_.layout(facts(), frame.room - frame.indent);
}

void NoticeRowItem::addKindElements() {
    notice_.addElements(elements_, bubbleRect_, facts());
}

bool NoticeRowItem::paintBlock(QPainter& p, const ui::ItemState&, const BubbleInks& k, const ui::Tokens&) {
    notice_.paint(p, bubbleRect_, elementRect(QStringLiteral("service-notice-not-me:") + msg().id), facts(),
                  k);
    return true;
}

ui::ItemHit NoticeRowItem::hitTest(QPoint local) const {
    ui::ItemHit hit = BubbleRowItem::hitTest(local);
    if (elementAt(local).startsWith(QStringLiteral("service-notice-not-me:")))
        hit.cursor = Qt::PointingHandCursor;
    return hit;
}

std::optional<RowAction> NoticeRowItem::actionAt(QPoint local) const {
    if (elementAt(local).startsWith(QStringLiteral("service-notice-not-me:"))) {
        const auto* notice = msg().notice().get();
        return RowAction{
            RowAction::Kind::notMe, notice && notice->sessionId ? *notice->sessionId : QString(), {}};
    }
    return BubbleRowItem::actionAt(local);
}

}  // namespace talemo::chat::bubble_row
