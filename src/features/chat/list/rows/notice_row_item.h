#pragma once

// The row of a service notice (message kind notice) on the bubble frame: the sign-in alert's card in the
// frame's room, its "Not me" button.

#include "features/chat/list/rows/bubble_row_item.h"
#include "features/chat/list/rows/login_notice.h"

namespace talemo::chat {

class NoticeRowItem final : public BubbleRowItem {
public:
    using BubbleRowItem::BubbleRowItem;

private:
    std::optional<RowAction> pressOn(const QString& key) const override;
    int layoutKind(int width) override { return layoutFramed(width); }
    QSize layoutBlock(const RowFrame& frame) override;
    void addKindElements() override;
    bool paintBlock(QPainter& p, const ui::ItemState& state, const BubbleInks& k,
                    const ui::Tokens& t) override;

    LoginNotice notice_;
};

}  // namespace talemo::chat
