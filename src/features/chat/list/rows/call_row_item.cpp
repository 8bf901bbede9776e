#include "features/chat/list/rows/call_row_item.h"

namespace talemo::chat {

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

std::optional<RowAction> CallRowItem::pressOn(const QString& key) const {
    // A missed call's pill calls back.
    if (key == QStringLiteral("call-card-callback") || key == QStringLiteral("call-card-ended"))
        return RowAction{RowAction::Kind::callBack, msg().conversationId, {}};
    return std::nullopt;
}

}  // namespace talemo::chat
