#pragma once

// The arithmetic of zooming and panning one picture inside a viewport: a point p of the unzoomed picture
// is drawn at centre + offset + scale × (p − centre). Pinches and pans past the legal range stretch with
// a rubber band (0.35 of the excess for pans, half below 1× and 0.3 above the largest scale for pinches);
// a gesture's end settles into the range.

#include <QPointF>
#include <QSizeF>
#include <optional>

namespace talemo::media_ui {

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

}  // namespace talemo::media_ui
