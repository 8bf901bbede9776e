#pragma once

// The desktop sign-in window's background: `bg` with a soft accent glow that spreads from the top centre.
// Header-only (QtGui alone), so that the host program paints the same backdrop before the application
// library is loaded.

#include <QPainter>
#include <QRadialGradient>
#include <QTransform>
#include <algorithm>
#include <optional>

namespace talemo::ui {

// The gradient's transform for a box: its circle around the top centre becomes an ellipse 0.6 of the
// width and 0.5 of the height across; none for an empty box.
inline std::optional<QTransform> glowEllipseAtTop(const QRectF& box) {
    const qreal w = box.width(), h = box.height();
    const qreal a = std::min(w, h);
    if (a <= 0) return std::nullopt;
    const qreal cx = box.center().x(), top = box.top();
    // Qt applies the transform to the gradient's coordinates: translate back, scale, translate.
    QTransform t;
    t.translate(cx, top);
    t.scale(0.6 * w / a, 0.5 * h / a);
    t.translate(-cx, -top);
    return t;
}

// Fills `box` with `bg` and the accent's glow (7% of the accent at the top centre, none from 0.7 of the
// radius out).
inline void paintWindowGlow(QPainter& painter, const QRectF& box, const QColor& bg, const QColor& accent) {
    painter.save();
    painter.fillRect(box, bg);
    const qreal a = std::min(box.width(), box.height());
    QColor inner = accent;
    inner.setAlphaF(static_cast<float>(accent.alphaF() * 0.07));
    QColor outer = accent;
    outer.setAlphaF(0);
    QRadialGradient glow(QPointF(box.center().x(), box.top()), a);
    glow.setColorAt(0, inner);
    glow.setColorAt(0.7, outer);
    glow.setColorAt(1, outer);
    const auto transform = glowEllipseAtTop(box);
    if (!transform) {
        painter.restore();
        return;
    }
    // Only the glow's own ellipse is painted with the gradient (outside 0.7 of its radius it is clear):
    // its bounding box in the transformed coordinates on whole pixels and one more around them, cut to the
    // box.
    const QPointF centre(box.center().x(), box.top());
    const QRectF reach(centre - QPointF(0.7 * a, 0.7 * a), QSizeF(1.4 * a, 1.4 * a));
    const QRectF lit =
        QRectF(transform->mapRect(reach).toAlignedRect().adjusted(-1, -1, 1, 1)).intersected(box);
    if (lit.isEmpty()) {
        painter.restore();
        return;
    }
    painter.setTransform(*transform, true);
    painter.fillRect(transform->inverted().mapRect(lit), glow);
    painter.restore();
}

}  // namespace talemo::ui
