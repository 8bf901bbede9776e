#include "shared/widgets/kit/shapes.h"

#include <algorithm>

namespace talemo::ui {

QPainterPath roundedRectPath(const QRectF& r, double topLeft, double topRight, double bottomLeft,
                             double bottomRight) {
    const double limit = std::min(r.width(), r.height()) / 2;
    const double tl = std::min(topLeft, limit), tr = std::min(topRight, limit);
    const double bl = std::min(bottomLeft, limit), br = std::min(bottomRight, limit);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

}  // namespace talemo::ui
