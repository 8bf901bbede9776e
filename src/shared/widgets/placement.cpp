#include "shared/widgets/placement.h"

#include <QWidget>
#include <algorithm>

namespace talemo::ui {

namespace {
qreal clampTo(qreal value, qreal low, qreal high) {
    return high < low ? low : std::clamp(value, low, high);
}
}  // namespace

QRectF globalRectOf(const QWidget* widget) {
    if (!widget || !widget->isVisible() || widget->size().isEmpty()) return {};
    return QRectF(QPointF(widget->mapToGlobal(QPoint(0, 0))), QSizeF(widget->size()));
}

QPointF overlayAnchor(const QWidget* overlay, QPointF global) {
    if (!overlay) return global;
    return QPointF(overlay->mapFromGlobal(QPoint(0, 0))) + global;
}

QRectF overlayRect(const QWidget* overlay, const QRectF& global) {
    return QRectF(overlayAnchor(overlay, global.topLeft()), overlayAnchor(overlay, global.bottomRight()));
}

qreal cardMinTop(const QWidget* overlay) {
    if (!overlay) return kEdgeMargin;
    const QPointF windowTop = overlayAnchor(overlay, QPointF(overlay->window()->mapToGlobal(QPoint(0, 0))));
    return std::max<qreal>(0, windowTop.y() + kEdgeMargin);
}

QPointF MenuPlacement::inside(QPointF offset, QSizeF child, QSizeF overlay, qreal minTop) {
    return {clampTo(offset.x(), kEdgeMargin, overlay.width() - kEdgeMargin - child.width()),
            clampTo(offset.y(), minTop, overlay.height() - kEdgeMargin - child.height())};
}

QPointF MenuPlacement::fromButton(const QRectF& r, QSizeF c, QSizeF o, AnchoredAlign align, MenuGrow grow,
                                  std::optional<qreal> gap, std::optional<qreal> minTopArg) {
    const qreal minTop = minTopArg.value_or(kEdgeMargin);
    qreal x = 0;
    qreal y = 0;
    if (grow == MenuGrow::right) {
        const qreal g = gap.value_or(8);
        x = r.right() + g;
        if (x + c.width() > o.width() - kEdgeMargin) x = r.left() - g - c.width();
        y = r.top();
        if (y + c.height() > o.height() - kEdgeMargin) y = r.bottom() - c.height();
    } else {
        const qreal g = gap.value_or(4);
        x = align == AnchoredAlign::end ? r.right() - c.width() : r.left();
        const qreal belowTop = r.bottom() + g;
        const bool fitsBelow = belowTop + c.height() <= o.height() - kEdgeMargin;
        const qreal aboveTop = r.top() - g - c.height();
        const bool fitsAbove = aboveTop >= minTop;
        if (grow == MenuGrow::below) {
            y = fitsBelow || !fitsAbove ? belowTop : aboveTop;
        } else {
            y = !fitsAbove && fitsBelow ? belowTop : aboveTop;
        }
    }
    return inside({x, y}, c, o, minTop);
}

QPointF MenuPlacement::atCursor(QPointF p, QSizeF c, QSizeF o) {
    qreal x = p.x();
    if (p.x() + c.width() > o.width() - kEdgeMargin) x = p.x() - c.width();
    qreal y = p.y();
    if (p.y() + c.height() > o.height() - kEdgeMargin) y = p.y() - c.height();
    return inside({x, y}, c, o);
}

QPointF MenuPlacement::submenu(const QRectF& q, const QRectF& r, QSizeF c, QSizeF o, qreal minTop) {
    qreal x = q.right() + 4;
    if (x + c.width() > o.width() - kEdgeMargin) x = q.left() - 4 - c.width();
    // The card's padding of 6 and border of 1: the first row lines up with the parent row.
    qreal y = r.top() - 7;
    if (y + c.height() > o.height() - kEdgeMargin) y = o.height() - kEdgeMargin - c.height();
    return inside({x, y}, c, o, minTop);
}

QPointF MenuPlacement::beside(const QRectF& r, QSizeF c, QSizeF o, bool preferLeft, qreal g, qreal minTop) {
    const qreal rightX = r.right() + g;
    const bool fitsRight = rightX + c.width() <= o.width() - kEdgeMargin;
    const qreal leftX = r.left() - g - c.width();
    const bool fitsLeft = leftX >= kEdgeMargin;
    qreal x = 0;
    if (preferLeft) {
        x = fitsLeft || !fitsRight ? leftX : rightX;
    } else {
        x = !fitsRight && fitsLeft ? leftX : rightX;
    }
    qreal y = r.top();
    if (y + c.height() > o.height() - kEdgeMargin) y = o.height() - kEdgeMargin - c.height();
    return inside({x, y}, c, o, minTop);
}

QSizeF MenuPlacement::constraints(QSizeF o) {
    return {std::max<qreal>(0, o.width() - 16), std::max<qreal>(0, o.height() - 16)};
}

QPointF MenuOrigin::place(QSizeF overlay, QSizeF child, qreal minTop) const {
    if (!rect) return MenuPlacement::atCursor(point, child, overlay);
    return MenuPlacement::fromButton(*rect, child, overlay, align, grow, gap, minTop);
}

QSizeF AnchoredPopupLayout::maxSize(QSizeF overlay) const {
    return {width, std::max<qreal>(0, overlay.height() - 16)};
}

QPointF AnchoredPopupLayout::position(QSizeF c, QSizeF o) const {
    const qreal maxX = std::max<qreal>(kEdgeMargin, o.width() - c.width() - kEdgeMargin);
    const qreal maxY = std::max<qreal>(kEdgeMargin, o.height() - c.height() - kEdgeMargin);
    qreal x = 0;
    qreal y = 0;
    if (side == AnchoredSide::above && rect) {
        x = align == AnchoredAlign::start ? rect->left() : rect->center().x() - c.width() / 2;
        y = rect->top() - gap - c.height();
        if (y < kEdgeMargin) y = rect->bottom() + gap;
    } else if (side == AnchoredSide::right && rect) {
        x = std::clamp(rect->right() + gap, kEdgeMargin, maxX);
        y = std::clamp(rect->top(), kEdgeMargin, maxY);
    } else if (side == AnchoredSide::below && rect) {
        x = align == AnchoredAlign::end ? rect->right() - c.width() : rect->left();
        y = rect->bottom() + gap;
        if (y + c.height() > o.height() - kEdgeMargin) y = rect->top() - gap - c.height();
    } else {
        x = anchor.x() - gap - c.width();
        if (x < kEdgeMargin) x = anchor.x() + gap;
        y = anchor.y();
        if (anchor.y() + c.height() > o.height() - kEdgeMargin) y = anchor.y() - c.height();
    }
    return {std::clamp(x, kEdgeMargin, maxX), std::clamp(y, kEdgeMargin, maxY)};
}

QSizeF cardMaxSize(QSizeF overlay) {
    const QSizeF room = MenuPlacement::constraints(overlay);
    return {std::min<qreal>(room.width(), 300), room.height()};
}

AnchoredPopupLayout headerPanelLayout(const QRectF& buttonRect) {
    return AnchoredPopupLayout::below(AnchoredAlign::end, buttonRect, 380, 10);
}

}  // namespace talemo::ui
