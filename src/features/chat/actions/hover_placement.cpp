#include "features/chat/actions/hover_placement.h"

#include <algorithm>

namespace talemo::chat {

double HoverBarMetrics::width(bool edit, bool compact, bool quick) {
    if (compact) {
        const int n = edit ? 3 : 2;
        return 28.0 * n + 2.0 * (n - 1) + 4;
    }
    const double base = edit ? 152 : 122;
    // Three cells, their spacing and the line after them.
    return quick ? base + 97 : base;
}

bool HoverBarPlacement::fitsBeside(QSizeF size) const {
    if (side == HoverSide::right) return anchor.right() + 6 + size.width() <= bounds.right();
    return anchor.left() - 6 - size.width() >= bounds.left();
}

QPointF HoverBarPlacement::place(QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    const bool besideNow = beside.value_or(fitsBeside(size));
    double x0 = 0, y0 = 0, m = 0;
    if (besideNow) {
        x0 = side == HoverSide::left ? anchor.left() - 6 - w : anchor.right() + 6;
        y0 = anchor.top();
    } else {
        // Over the top edge: the bar's lower 6 px overlap the block, so the pointer goes straight onto it.
        x0 = side == HoverSide::left ? anchor.left() : anchor.right() - w;
        y0 = anchor.top() + 6 - h;
        m = inset;
    }
    const double lo = bounds.left() + m;
    const double hi = bounds.right() - m - w;
    double x = 0;
    if (hi >= lo)
        x = std::clamp(x0, lo, hi);
    else
        x = side == HoverSide::right ? lo : hi;
    double y = bounds.top();
    if (bounds.bottom() - h >= bounds.top()) y = std::clamp(y0, bounds.top(), bounds.bottom() - h);
    return {x, y};
}

QSizeF ReactionPanelPlacement::constraint(QSizeF overlay) {
    return {std::max(0.0, overlay.width() - 16), std::max(0.0, overlay.height() - 16)};
}

QPointF ReactionPanelPlacement::place(QSizeF panel, QSizeF overlay) const {
    const double w = panel.width();
    const double h = panel.height();
    double y = bar.top() - 4 - h;
    if (y < bounds.top()) y = bar.bottom() + 4;
    if (y > bounds.bottom() - h) y = std::max(bounds.bottom() - h, bounds.top());
    double x = 0;
    const double lo = bounds.left() + 8;
    const double hi = bounds.right() - 8 - w;
    x = hi >= lo ? std::clamp(bar.left(), lo, hi) : bounds.right() - 8 - w;
    const double olo = 8;
    const double ohi = overlay.width() - 8 - w;
    x = ohi >= olo ? std::clamp(x, olo, ohi) : 8;
    return {x, y};
}

}  // namespace talemo::chat
