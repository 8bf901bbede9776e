#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QWidget;

namespace talemo::ui {

// Geometry of floating surfaces beside their anchors, in the coordinates of the overlay they are drawn in
// (the window's layer host). Every rule keeps 8 logical pixels from the overlay's edges.
inline constexpr qreal kEdgeMargin = 8;

enum class MenuGrow { below, above, right };
enum class AnchoredAlign { start, end };
enum class AnchoredSide { above, below, left, right };

// The widget's rectangle in global coordinates; the zero rectangle when it has not been laid out or shown.
QRectF globalRectOf(const QWidget* widget);
// A global point or rectangle in the overlay's coordinates (unchanged without an overlay).
QPointF overlayAnchor(const QWidget* overlay, QPointF global);
QRectF overlayRect(const QWidget* overlay, const QRectF& global);
// The top limit of floating cards: the window's top edge in the overlay plus 8, at least 0.
qreal cardMinTop(const QWidget* overlay);

struct MenuPlacement {
    static QPointF fromButton(const QRectF& anchor, QSizeF child, QSizeF overlay, AnchoredAlign align,
                              MenuGrow grow, std::optional<qreal> gap = {}, std::optional<qreal> minTop = {});
    static QPointF atCursor(QPointF point, QSizeF child, QSizeF overlay);
    static QPointF submenu(const QRectF& parentCard, const QRectF& parentRow, QSizeF child, QSizeF overlay,
                           qreal minTop);
    static QPointF beside(const QRectF& anchor, QSizeF child, QSizeF overlay, bool preferLeft, qreal gap,
                          qreal minTop);
    // The largest size a floating card may take: the overlay less 16 each way, at least 0.
    static QSizeF constraints(QSizeF overlay);
    // The final clamp shared by the rules.
    static QPointF inside(QPointF offset, QSizeF child, QSizeF overlay, qreal minTop = kEdgeMargin);
};

// Where a menu is anchored: a point (the cursor) or a rectangle with alignment, growth and gap.
struct MenuOrigin {
    QPointF point;
    std::optional<QRectF> rect;
    AnchoredAlign align = AnchoredAlign::end;
    MenuGrow grow = MenuGrow::below;
    std::optional<qreal> gap;

    static MenuOrigin atPoint(QPointF p) {
        MenuOrigin o;
        o.point = p;
        return o;
    }
    static MenuOrigin fromRect(QRectF r, AnchoredAlign align, MenuGrow grow, std::optional<qreal> gap = {}) {
        MenuOrigin o;
        o.point = r.topLeft();
        o.rect = r;
        o.align = align;
        o.grow = grow;
        o.gap = gap;
        return o;
    }
    QPointF place(QSizeF overlay, QSizeF child, qreal minTop) const;
};

// The layout of a panel or picker beside an anchor.
struct AnchoredPopupLayout {
    QPointF anchor;
    qreal width = 360;
    AnchoredSide side = AnchoredSide::below;
    qreal gap = 8;
    std::optional<QRectF> rect;
    AnchoredAlign align = AnchoredAlign::start;

    static AnchoredPopupLayout below(AnchoredAlign align, const QRectF& rect, qreal width, qreal gap = 4) {
        return {rect.bottomLeft(), width, AnchoredSide::below, gap, rect, align};
    }
    static AnchoredPopupLayout above(const QRectF& rect) {
        return {
            QPointF(rect.center().x(), rect.top()), 360, AnchoredSide::above, 8, rect, AnchoredAlign::start};
    }
    static AnchoredPopupLayout beside(const QRectF& rect) {
        return {rect.topRight(), 360, AnchoredSide::right, 8, rect, AnchoredAlign::start};
    }
    // The child's width is exactly `width`; its height at most the overlay's less 16.
    QSizeF maxSize(QSizeF overlay) const;
    QPointF position(QSizeF child, QSizeF overlay) const;
    bool operator==(const AnchoredPopupLayout&) const = default;
};

// Floating profile cards: at most 300 wide and never wider than the overlay less 16.
QSizeF cardMaxSize(QSizeF overlay);

// A panel opened from a title-bar button: 380 wide, right-aligned with the button, 10 below it.
AnchoredPopupLayout headerPanelLayout(const QRectF& buttonGlobalRect);

}  // namespace talemo::ui
