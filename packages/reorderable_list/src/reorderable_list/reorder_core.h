#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <optional>
#include <vector>

namespace talemo::reorder {

enum class Axis { vertical, horizontal };

// The geometry of one drag through a list, free of widgets so that it can be driven and measured alone.
//
// Coordinates: an item's rectangle and the gaps are in the list's local units (what lays out a widget);
// the pointer, the floating copy and the viewport are in global units (the screen after every ancestor
// transform). `localToGlobal` maps the list's local space to global; with a scale of 1 the two coincide.
// Everything compared with the pointer or with another item is taken through that transform, and
// everything that lays out stays local, so the list is right under any scaling ancestor.
class ReorderCore {
public:
    explicit ReorderCore(Axis axis = Axis::vertical, bool reversed = false)
        : axis_(axis), reversed_(reversed) {}

    Axis axis() const { return axis_; }
    bool reversed() const { return reversed_; }

    // The items' resting rectangles in local units, by index.
    void setItems(std::vector<QRectF> localRects);
    void setTransform(const QTransform& localToGlobal) { transform_ = localToGlobal; }
    const QTransform& transform() const { return transform_; }
    int itemCount() const { return static_cast<int>(items_.size()); }

    // Starts dragging item `index` from the global press point; every gap closes.
    void start(int index, QPointF globalPress);
    // The pointer moved to a global point (only its movement along the axis counts). True when the insert
    // index changed (the gaps then have new targets).
    bool move(QPointF globalPointer);
    // Re-runs the gap choice after the list scrolled under a still pointer (the transform changed).
    bool rescan();
    bool dragging() const { return dragIndex_.has_value(); }

    int dragIndex() const { return dragIndex_.value_or(-1); }
    // The gap's position counted before the dragged item is removed: 0 ... itemCount.
    int insertIndex() const { return insertIndex_.value_or(-1); }
    // Where an item's target sits along the axis relative to its rest (local units); 0 for the dragged one.
    double targetOffset(int index) const;

    // Measures of the dragged item: its size in local units and on the screen, and the pressed point.
    QSizeF itemSize() const { return itemSize_; }
    QSizeF itemSizeGlobal() const { return itemSizeGlobal_; }
    QPointF dragOffsetGlobal() const { return dragOffsetGlobal_; }
    QPointF dragOffsetLocal() const { return dragOffset_; }
    // The pointer position moved only along the axis (global).
    QPointF dragPosition() const { return dragPosition_; }
    // The floating copy's rectangle on the screen.
    QRectF dragTargetRect() const { return {dragPosition_ - dragOffsetGlobal_, itemSizeGlobal_}; }

    // The copy's global top-left once dropped at the insert index.
    QPointF dropPosition() const;
    // Ends the drag: the new index of the moved item (remove at the old index, insert at the new one), or
    // none when it stays in place.
    std::optional<int> finish();
    void cancel();

    // The new index of an item moved from `from` to the gap `insert` (counted before removal); none when
    // it stays in place.
    static std::optional<int> newIndexFor(int from, int insert);

private:
    double along(QPointF p) const { return axis_ == Axis::vertical ? p.y() : p.x(); }
    double extent(QSizeF s) const { return axis_ == Axis::vertical ? s.height() : s.width(); }
    QRectF globalRect(const QRectF& local) const { return transform_.mapRect(local); }
    QRectF targetGeometry(int index) const;
    void updateGaps(int newIndex);

    Axis axis_;
    bool reversed_;
    QTransform transform_;
    std::vector<QRectF> items_;
    std::vector<double> targets_;
    std::optional<int> dragIndex_, insertIndex_;
    QPointF dragOffset_, dragOffsetGlobal_, dragPosition_;
    QSizeF itemSize_, itemSizeGlobal_;
};

// One step of edge auto-scroll: the scroll position that brings the floating copy (global) back towards
// the viewport (global), moving by the distance it sticks out and at most 20 per step; none when no step
// is due (inside the viewport, at the end of the extent, or a step under 1).
std::optional<double> autoScrollStep(Axis axis, bool reversed, const QRectF& copy, const QRectF& viewport,
                                     double pixels, double minExtent, double maxExtent);

inline constexpr int kAutoScrollStepMs = 20;  // one step per 20 ms (velocity scalar 50)
inline constexpr double kAutoScrollMaxStep = 20;

}  // namespace talemo::reorder
