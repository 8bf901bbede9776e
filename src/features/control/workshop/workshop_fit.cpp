#include "features/control/workshop/workshop_fit.h"

#include <algorithm>

namespace talemo::control {

std::optional<WorkshopFit> workshopFit(const std::vector<QRectF>& nodes, QSizeF box) {
    if (nodes.empty() || box.width() <= 0 || box.height() <= 0) return std::nullopt;
    QRectF bounds = nodes.front();
    for (const QRectF& r : nodes) bounds = bounds.united(r);
    const double w = box.width();
    const double h = box.height();
    double scale =
        std::min({(w - 48) / std::max(bounds.width(), 1.0), (h - 48) / std::max(bounds.height(), 1.0), 1.0});
    scale = std::clamp(scale, 0.25, 1.0);
    const QPointF offset((w - bounds.width() * scale) / 2 - bounds.left() * scale,
                         (h - bounds.height() * scale) / 2 - bounds.top() * scale);
    return WorkshopFit{offset, scale};
}

}  // namespace talemo::control
