#include "features/chat/media/photo_zoom.h"

#include <QLineF>
#include <algorithm>

#include "shared/widgets/kit/motion.h"

namespace talemo::chat {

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

PhotoZoomer::PhotoZoomer(std::function<ZoomGeometry()> geometry, std::function<void()> onChange,
                         std::function<void(double)> onScale)
    : geometry_(std::move(geometry)), onChange_(std::move(onChange)), onScale_(std::move(onScale)) {}

PhotoZoomer::~PhotoZoomer() = default;

void PhotoZoomer::set(QPointF offset, double scale) {
    const bool scaled = scale != scale_;
    offset_ = offset;
    scale_ = scale;
    if (onChange_) onChange_();
    if (scaled && onScale_) onScale_(scale_);
}

void PhotoZoomer::animateTo(ZoomTarget target) {
    fromOffset_ = offset_;
    fromScale_ = scale_;
    settleTo_ = target;
    if (!settle_) {
        settle_ = std::make_unique<ui::Tween>([this](double t) {
            set(fromOffset_ + (settleTo_.offset - fromOffset_) * t,
                fromScale_ + (settleTo_.scale - fromScale_) * t);
        });
    }
    settle_->start(0, 1, std::chrono::milliseconds(220), ui::curves::easeOutCubic);
}

void PhotoZoomer::stop() {
    if (settle_) settle_->stop();
}

void PhotoZoomer::reset() {
    stop();
    if (scale_ != 1 || !offset_.isNull()) set({}, 1);
}

void PhotoZoomer::zoomAt(QPointF at, double factor) {
    const ZoomGeometry geo = geometry_();
    if (!geo.natural) return;
    stop();
    const ZoomTarget target = zoomAround(geo, offset_, scale_, at, factor);
    set(target.offset, target.scale);
}

void PhotoZoomer::onDoubleTap(QPointF at) {
    animateTo(doubleTapTarget(geometry_(), at, scale_));
}

bool PhotoZoomer::panBy(QPointF step) {
    if (!isZoomed(scale_)) return false;
    stop();
    // Moving back retraces the rubber band exactly.
    const ZoomGeometry geo = geometry_();
    set(geo.rubbered(geo.unrubbered(offset_, scale_) + step, scale_), scale_);
    return true;
}

bool PhotoZoomer::startPinch(QPointF p0, QPointF p1) {
    const ZoomGeometry geo = geometry_();
    if (!geo.natural) return false;
    stop();
    pinchScale_ = scale_;
    pinchDistance_ = std::max(1.0, QLineF(p0, p1).length());
    pinchFocus_ = ((p0 + p1) / 2 - geo.centre() - offset_) / scale_;
    return true;
}

// The picture point that was under the midpoint stays under it; past the range the scale stretches.
void PhotoZoomer::updatePinch(QPointF p0, QPointF p1) {
    const ZoomGeometry geo = geometry_();
    const double s = rubberScale(pinchScale_ * QLineF(p0, p1).length() / pinchDistance_, geo.maxScale);
    const QPointF o = ((p0 + p1) / 2 - geo.centre()) - pinchFocus_ * s;
    set(geo.rubbered(o, s), s);
}

void PhotoZoomer::endGesture(QPointF velocity) {
    animateTo(settleAfterGesture(geometry_(), offset_, scale_, velocity));
}

}  // namespace talemo::chat
