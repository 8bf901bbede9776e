#include "features/chat/list/rows/card_row_item.h"

#include <algorithm>

namespace talemo::chat {

std::vector<ui::ListItem::Part> CardRowItem::parts() const {
    std::vector<Part> out;
    if (blocks_.empty()) return out;
    for (const ui::RowBlock::Piece& piece : blocks_.front().block->parts())
        out.push_back({piece.key, piece.rect.translated(blocks_.front().rect.topLeft()), piece.text});
    return out;
}

QString CardRowItem::accessibleName() const {
    // A card reads as its name, lamp word and values, which its view names first among its pieces.
    if (!blocks_.empty())
        for (const ui::RowBlock::Piece& piece : blocks_.front().block->parts())
            if (!piece.text.isEmpty()) return piece.text;
    return BubbleRowItem::accessibleName();
}

int CardRowItem::layoutKind(int width) {
    const conversations::UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    topGap_ = 8;
    auto block = makeRowBlock({.kind = PlaceholderBlock::Kind::controlCard,
                               .key = QStringLiteral("bubble-card:") + m.id,
                               .messageId = m.id,
                               .conversationId = m.conversationId,
                               .phone = env.phone,
                               .card = m.card().shared(),
                               .pinned = m.pinned,
                               .states = env.blockStates});
    const QSize s = block->sizeFor(std::max(0, width - 28));
    bubbleRect_ = QRect(14, 8, s.width(), s.height());
    blocks_.push_back({block, bubbleRect_});
    add(QStringLiteral("bubble-card:") + m.id, bubbleRect_);
    // The card's painted pieces are found by their keys, as a row widget's would be.
    for (const ui::RowBlock::Piece& piece : block->parts())
        add(piece.key, piece.rect.translated(bubbleRect_.topLeft()));
    height_ = 8 + s.height() + 4;
    return height_;
}

bool CardRowItem::paintBlock(QPainter& p, const ui::ItemState&, const BubbleInks&, const ui::Tokens& t) {
    for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
    return false;
}

}  // namespace talemo::chat
