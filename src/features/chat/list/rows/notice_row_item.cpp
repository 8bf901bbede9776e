#include "features/chat/list/rows/notice_row_item.h"

namespace talemo::chat {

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

std::optional<RowAction> NoticeRowItem::pressOn(const QString& key) const {
    if (!key.startsWith(QStringLiteral("service-notice-not-me:"))) return std::nullopt;
    const auto* notice = msg().notice().get();
    return RowAction{
        RowAction::Kind::notMe, notice && notice->sessionId ? *notice->sessionId : QString(), {}};
}

}  // namespace talemo::chat
