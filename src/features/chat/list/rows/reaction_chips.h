#pragma once

// The reaction chips under a message: one chip per emoji with its count, wrapped in runs, with the bubble's
// time line at the right end of the last run when it stands there. A chip that turns to or from the user's
// own reaction blends its colours (the list's BubbleFades).

#include <QRect>
#include <QSize>
#include <vector>

#include "features/chat/list/rows/bubble_row_style.h"

class QPainter;

namespace talemo::chat {

struct ReactionChips {
    // Lays the chips out in `width`; `metaSize` is the time line's size when it ends the last run. The
    // chips' and the time line's rectangles go to `chips` and `meta` when given.
    static QSize layout(const conversations::UiMessage& m, int width, std::optional<QSize> metaSize,
                        std::vector<QRect>* chips, QRect* meta);
    // Paints the chips laid out at `chips`; `fades` (may be none) blends the chips of row `rowKey`.
    static void paint(QPainter& p, const conversations::UiMessage& m, const std::vector<QRect>& chips,
                      const BubbleFades* fades, const QString& rowKey, const BubbleInks& k, bool mine);
};

}  // namespace talemo::chat
