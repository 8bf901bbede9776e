#pragma once

// The row of a control card message (message kind card, with its card record): the card's view alone,
// with the pieces it paints named by their keys.

#include "features/chat/list/rows/bubble_row_item.h"

namespace talemo::chat {

class CardRowItem final : public BubbleRowItem {
public:
    using BubbleRowItem::BubbleRowItem;

    // The pieces the card paints (lamp, plates, pills, replies) with their texts.
    std::vector<Part> parts() const override;
    QString accessibleName() const override;

private:
    int layoutKind(int width) override;
    bool paintBlock(QPainter& p, const ui::ItemState& state, const BubbleInks& k,
                    const ui::Tokens& t) override;
};

}  // namespace talemo::chat
