#include "features/media/photo_zoom.h"

#include <algorithm>

namespace talemo::media_ui {

namespace {

double rubberAxis(double o, double reach) {
    if (o > reach) return reach + (o - reach) * 0.35;
    if (o < -reach) return -reach + (o + reach) * 0.35;
    return o;
}

double unrubberAxis(double o, double reach) {
    if (o > reach) return reach + (o - reach) / 0.35;
    if (o < -reach) return -reach + (o + reach) / 0.35;
    return o;
}

}  // namespace

QSizeF ZoomGeometry::picture() const {
    if (natural && natural->width() > 0 && natural->height() > 0 && viewport.width() > 0 &&
        viewport.height() > 0) {
        double s = std::min(viewport.width() / natural->width(), viewport.height() / natural->height());
        if (!fill) s = std::min(s, 1.0);
        return *natural * s;
    }
    return viewport;
}

QPointF ZoomGeometry::reach(double scale) const {
    const QSizeF p = picture();
    return {std::max(0.0, (p.width() * scale - viewport.width()) / 2),
            std::max(0.0, (p.height() * scale - viewport.height()) / 2)};
}

QPointF ZoomGeometry::clamped(QPointF o, double scale) const {
    const QPointF r = reach(scale);
    return {std::clamp(o.x(), -r.x(), r.x()), std::clamp(o.y(), -r.y(), r.y())};
}

QPointF ZoomGeometry::rubbered(QPointF o, double scale) const {
    const QPointF r = reach(scale);
    return {rubberAxis(o.x(), r.x()), rubberAxis(o.y(), r.y())};
}

QPointF ZoomGeometry::unrubbered(QPointF o, double scale) const {
    const QPointF r = reach(scale);
    return {unrubberAxis(o.x(), r.x()), unrubberAxis(o.y(), r.y())};
}

double rubberScale(double raw, double maxScale) {
    double s = raw;
    if (s < 1) s = 1 - (1 - s) * 0.5;
    if (s > maxScale) s = (s - maxScale) * 0.3 + maxScale;
    return s;
}

ZoomTarget settleAfterGesture(const ZoomGeometry& g, QPointF offset, double scale, QPointF velocity) {
    const double s = std::clamp(scale, 1.0, g.maxScale);
    if (s <= 1.01) return {QPointF(0, 0), 1};
    const QPointF o = (offset + velocity * 0.18) * (s / scale);
    return {g.clamped(o, s), s};
}

ZoomTarget doubleTapTarget(const ZoomGeometry& g, QPointF at, double scale, double tapScale) {
    if (isZoomed(scale)) return {QPointF(0, 0), 1};
    return {g.clamped((at - g.centre()) * (1 - tapScale), tapScale), tapScale};
}

ZoomTarget zoomAround(const ZoomGeometry& g, QPointF offset, double scale, QPointF at, double factor) {
    const double s = std::clamp(scale * factor, 1.0, g.maxScale);
    // The picture point under `at` stays under it: at = centre + o + s × q.
    const QPointF q = (at - g.centre() - offset) / scale;
    const QPointF o = at - g.centre() - q * s;
    if (s <= 1.0) return {QPointF(0, 0), 1};
    return {g.clamped(o, s), s};
}

}  // namespace talemo::media_ui
