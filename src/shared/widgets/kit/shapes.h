#pragma once

#include <QPainterPath>
#include <QRectF>

namespace talemo::ui {

// A rectangle with its own radius at each corner, each clamped to half the shorter side, drawn clockwise
// from the top-left: the outline of bubbles, tiles and blocks whose corners differ.
QPainterPath roundedRectPath(const QRectF& r, double topLeft, double topRight, double bottomLeft,
                             double bottomRight);

}  // namespace talemo::ui
