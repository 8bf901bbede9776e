#pragma once

// The arithmetic of zooming and panning one picture inside a viewport: a point p of the unzoomed picture
// is drawn at centre + offset + scale × (p − centre). Pinches and pans past the legal range stretch with
// a rubber band (0.35 of the excess for pans, half below 1× and 0.3 above the largest scale for pinches);
// a gesture's end settles into the range.

#include <QPointF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

namespace talemo::ui {
class Tween;
}

namespace talemo::chat {

struct ZoomGeometry {
    QSizeF viewport;
    std::optional<QSizeF> natural;
    double maxScale = 5;
    // Whether a smaller picture is enlarged to fill the viewport at 1× (the desktop page keeps it small).
    bool fill = true;

    // The picture's size at 1×: the natural size fitted into the viewport, else the viewport.
    QSizeF picture() const;
    QPointF centre() const { return {viewport.width() / 2, viewport.height() / 2}; }
    // How far the picture may move from its resting centre at `scale`, per axis.
    QPointF reach(double scale) const;
    QPointF clamped(QPointF offset, double scale) const;
    QPointF rubbered(QPointF offset, double scale) const;
    QPointF unrubbered(QPointF offset, double scale) const;
};

// Above 1.01 a picture counts as zoomed.
inline bool isZoomed(double scale) {
    return scale > 1.01;
}

// The scale a pinch shows for a raw scale: stretched below 1× and above maxScale.
double rubberScale(double raw, double maxScale);

struct ZoomTarget {
    QPointF offset;
    double scale = 1;
    bool operator==(const ZoomTarget&) const = default;
};

// Where a gesture that ended at (offset, scale) with `velocity` (px/s) settles.
ZoomTarget settleAfterGesture(const ZoomGeometry& g, QPointF offset, double scale, QPointF velocity);
// Where a double tap at `at` (viewport coordinates) goes: back to 1× when zoomed, else `tapScale` around
// the tapped point.
ZoomTarget doubleTapTarget(const ZoomGeometry& g, QPointF at, double scale, double tapScale = 2.5);
// Zooming by `factor` around `at` (viewport coordinates), within 1 … maxScale and the clamped offsets.
ZoomTarget zoomAround(const ZoomGeometry& g, QPointF offset, double scale, QPointF at, double factor);

// The zoom and pan of one picture of the phone viewer's photo page: wheel zoom around a point, a double tap
// between 1× and 2.5×, two-finger pinches around their midpoint and one-finger pans of a zoomed picture,
// each settling into the legal range over 220 ms with an ease-out cubic curve (at once with reduced motion).
// `geometry` answers the viewport and the picture's natural size now; `onChange` runs on every change of the
// scale or the offset, `onScale` only when the scale changes.
class PhotoZoomer {
public:
    PhotoZoomer(std::function<ZoomGeometry()> geometry, std::function<void()> onChange,
                std::function<void(double)> onScale);
    ~PhotoZoomer();
    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }

    // Back to rest at once (a page that stops being current).
    void reset();
    void stop();
    void zoomAt(QPointF at, double factor);
    void onDoubleTap(QPointF at);
    // One finger on a zoomed picture: follows with a rubber band past the edges; false when not zoomed.
    bool panBy(QPointF step);
    // Two fingers: false while the picture's size is unknown.
    bool startPinch(QPointF p0, QPointF p1);
    void updatePinch(QPointF p0, QPointF p1);
    // The end of a pinch (no velocity) or a pan (its release velocity, px/s).
    void endGesture(QPointF velocity);

private:
    void set(QPointF offset, double scale);
    void animateTo(ZoomTarget target);

    std::function<ZoomGeometry()> geometry_;
    std::function<void()> onChange_;
    std::function<void(double)> onScale_;
    QPointF offset_;
    double scale_ = 1;
    double pinchScale_ = 1;
    double pinchDistance_ = 1;
    QPointF pinchFocus_;
    std::unique_ptr<ui::Tween> settle_;
    QPointF fromOffset_;
    double fromScale_ = 1;
    ZoomTarget settleTo_;
};

}  // namespace talemo::chat
