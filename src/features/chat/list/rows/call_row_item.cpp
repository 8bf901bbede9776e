#include "features/chat/list/rows/call_row_item.h"

namespace talemo::chat::bubble_row {

int CallRowItem::layoutKind(int width) {
    const RowFrame frame = startFrame(width);
    const QSize s = call_.layout(facts(), frame.room);
    bubbleRect_ = QRect(frame.left + (frame.room - s.width()) / 2, topGap_, s.width(), s.height());
    call_.addElements(elements_, bubbleRect_);
    height_ = topGap_ + s.height() + (env_->phone ? 4 : 6);
    return height_;
}

bool CallRowItem::paintBlock(QPainter& p, const ui::ItemState&, const BubbleInks& k, const ui::Tokens&) {
    call_.paint(p, bubbleRect_, k);
    return false;
}

ui::ItemHit CallRowItem::hitTest(QPoint local) const {
    ui::ItemHit hit = BubbleRowItem::hitTest(local);
    const QString key = elementAt(local);
    if (key == QStringLiteral("call-card-callback") || key.startsWith(QStringLiteral("call-card-ended")))
        hit.cursor = Qt::PointingHandCursor;
    return hit;
}

std::optional<RowAction> CallRowItem::actionAt(QPoint local) const {
    // A missed call's pill calls back.
    const QString key = elementAt(local);
    if (key == QStringLiteral("call-card-callback") || key == QStringLiteral("call-card-ended"))
        return RowAction{RowAction::Kind::callBack, msg().conversationId, {}};
    return BubbleRowItem::actionAt(local);
}

}  // namespace talemo::chat::bubble_row
