#pragma once

// The row of a call entry (message kind call) on the bubble frame: the call pill, centred in the row's room.

#include "features/chat/list/rows/bubble_row_item.h"
#include "features/chat/list/rows/call_pill.h"

namespace talemo::chat {

class CallRowItem final : public BubbleRowItem {
public:
    using BubbleRowItem::BubbleRowItem;

    QString accessibleName() const override { return call_.text(); }

private:
    std::optional<RowAction> pressOn(const QString& key) const override;
    int layoutKind(int width) override;
    bool paintBlock(QPainter& p, const ui::ItemState& state, const BubbleInks& k,
                    const ui::Tokens& t) override;

    CallPill call_;
};

}  // namespace talemo::chat
