#pragma once

// How a package graph is fitted into the preview's box: never magnified, shrunk to 24 px from the edges but
// never below 25 %, centred.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace talemo::control {

struct WorkshopFit {
    QPointF offset;  // the screen point of graph point (0, 0)
    double scale = 1;
};

// None for a graph without nodes or a box without room.
std::optional<WorkshopFit> workshopFit(const std::vector<QRectF>& nodes, QSizeF box);

// The preview draws at most this much of a package graph; coordinates are clamped to ±1e6.
inline constexpr int kWorkshopPreviewNodes = 2000;
inline constexpr int kWorkshopPreviewWires = 4000;
inline constexpr double kWorkshopPreviewReach = 1e6;

}  // namespace talemo::control
