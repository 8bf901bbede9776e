#include "reorderable_list/reorder_core.h"

#include <algorithm>
#include <cmath>

namespace talemo::reorder {

void ReorderCore::setItems(std::vector<QRectF> localRects) {
    items_ = std::move(localRects);
    targets_.assign(items_.size(), 0.0);
}

void ReorderCore::start(int index, QPointF globalPress) {
    if (index < 0 || index >= itemCount()) return;
    dragIndex_ = index;
    insertIndex_ = index;
    const QRectF rest = items_[static_cast<std::size_t>(index)];
    const QTransform inverse = transform_.inverted();
    dragOffset_ = inverse.map(globalPress) - rest.topLeft();
    itemSize_ = rest.size();
    const QRectF onScreen = globalRect(QRectF(rest.topLeft(), rest.size()));
    dragOffsetGlobal_ = globalPress - onScreen.topLeft();
    itemSizeGlobal_ = onScreen.size();
    dragPosition_ = globalPress;
    std::fill(targets_.begin(), targets_.end(), 0.0);
}

double ReorderCore::targetOffset(int index) const {
    if (index < 0 || index >= itemCount()) return 0;
    return targets_[static_cast<std::size_t>(index)];
}

QRectF ReorderCore::targetGeometry(int index) const {
    QRectF r = items_[static_cast<std::size_t>(index)];
    const double offset = targets_[static_cast<std::size_t>(index)];
    r.translate(axis_ == Axis::vertical ? QPointF(0, offset) : QPointF(offset, 0));
    return globalRect(r);
}

bool ReorderCore::move(QPointF globalPointer) {
    if (!dragging()) return false;
    // Only the movement along the axis counts.
    if (axis_ == Axis::vertical)
        dragPosition_.setY(globalPointer.y());
    else
        dragPosition_.setX(globalPointer.x());
    return rescan();
}

bool ReorderCore::rescan() {
    if (!dragging()) return false;
    const double proxyStart = along(dragPosition_ - dragOffsetGlobal_);
    const double proxyEnd = proxyStart + extent(itemSizeGlobal_);
    int newIndex = *insertIndex_;
    // The items in index order.
    for (int i = 0; i < itemCount(); ++i) {
        if (reversed_ && i == *dragIndex_) continue;
        const QRectF g = targetGeometry(i);
        const double itemStart = axis_ == Axis::vertical ? g.top() : g.left();
        const double itemExtent = axis_ == Axis::vertical ? g.height() : g.width();
        const double itemEnd = itemStart + itemExtent;
        const double itemMiddle = itemStart + itemExtent / 2;
        if (reversed_) {
            if (itemMiddle <= proxyEnd && proxyEnd <= itemEnd) {
                newIndex = i;
                break;
            }
            if (itemStart <= proxyStart && proxyStart <= itemMiddle) {
                newIndex = i + 1;
                break;
            }
            if (proxyEnd < itemStart && newIndex < i + 1)
                newIndex = i + 1;
            else if (proxyStart > itemEnd && newIndex > i)
                newIndex = i;
            continue;
        }
        if (i == *dragIndex_) {
            if (itemMiddle <= proxyEnd && proxyEnd <= itemEnd) newIndex = *dragIndex_;
            continue;
        }
        if (itemStart <= proxyStart && proxyStart <= itemMiddle) {
            newIndex = i;
            break;
        }
        if (itemMiddle <= proxyEnd && proxyEnd <= itemEnd) {
            newIndex = i + 1;
            break;
        }
        if (proxyStart > itemEnd && newIndex < i + 1)
            newIndex = i + 1;
        else if (proxyEnd < itemStart && newIndex > i)
            newIndex = i;
    }
    if (newIndex == *insertIndex_) return false;
    insertIndex_ = newIndex;
    updateGaps(newIndex);
    return true;
}

void ReorderCore::updateGaps(int newIndex) {
    const int d = *dragIndex_;
    const double gap = extent(itemSize_);  // local units: it lays out the items
    for (int i = 0; i < itemCount(); ++i) {
        double target = 0;
        if (i != d) {
            if (newIndex < d && newIndex <= i && i < d)
                target = reversed_ ? -gap : gap;
            else if (d < newIndex && d < i && i < newIndex)
                target = reversed_ ? gap : -gap;
        }
        targets_[static_cast<std::size_t>(i)] = target;
    }
}

QPointF ReorderCore::dropPosition() const {
    if (!dragging() || items_.empty()) return dragPosition_ - dragOffsetGlobal_;
    const int insert = *insertIndex_, d = *dragIndex_, n = itemCount();
    const auto offsetAt = [&](int i) { return targetGeometry(i).topLeft(); };
    const auto alongAxis = [&](double v) { return axis_ == Axis::vertical ? QPointF(0, v) : QPointF(v, 0); };
    const auto extentAt = [&](int i) { return extent(targetGeometry(i).size()); };
    if (insert - d == 1) return offsetAt(insert - 1);
    if (insert == d) return offsetAt(insert);
    if (reversed_) {
        if (insert < n) return offsetAt(insert) + alongAxis(extentAt(insert));
        return offsetAt(n - 1) - alongAxis(extent(itemSizeGlobal_));
    }
    if (insert != 0) return offsetAt(insert - 1) + alongAxis(extentAt(insert - 1));
    return offsetAt(0) - alongAxis(extent(itemSizeGlobal_));
}

std::optional<int> ReorderCore::newIndexFor(int from, int insert) {
    const int to = insert > from ? insert - 1 : insert;
    if (to == from) return std::nullopt;
    return to;
}

std::optional<int> ReorderCore::finish() {
    if (!dragging()) return std::nullopt;
    const auto result = newIndexFor(*dragIndex_, *insertIndex_);
    cancel();
    return result;
}

void ReorderCore::cancel() {
    dragIndex_.reset();
    insertIndex_.reset();
    std::fill(targets_.begin(), targets_.end(), 0.0);
}

std::optional<double> autoScrollStep(Axis axis, bool reversed, const QRectF& copy, const QRectF& viewport,
                                     double pixels, double minExtent, double maxExtent) {
    const bool vertical = axis == Axis::vertical;
    const double viewportStart = vertical ? viewport.top() : viewport.left();
    const double viewportEnd = viewportStart + (vertical ? viewport.height() : viewport.width());
    const double proxyStart = vertical ? copy.top() : copy.left();
    const double proxyEnd = proxyStart + (vertical ? copy.height() : copy.width());
    std::optional<double> next;
    const double towardsStart = std::min(viewportStart - proxyStart, kAutoScrollMaxStep);
    const double towardsEnd = std::min(proxyEnd - viewportEnd, kAutoScrollMaxStep);
    if (!reversed) {
        if (proxyStart < viewportStart && pixels > minExtent)
            next = std::max(minExtent, pixels - towardsStart);
        else if (proxyEnd > viewportEnd && pixels < maxExtent)
            next = std::min(maxExtent, pixels + towardsEnd);
    } else {
        if (proxyEnd > viewportEnd && pixels > minExtent)
            next = std::max(minExtent, pixels - towardsEnd);
        else if (proxyStart < viewportStart && pixels < maxExtent)
            next = std::min(maxExtent, pixels + towardsStart);
    }
    if (!next || std::abs(*next - pixels) < 1.0) return std::nullopt;
    return next;
}

}  // namespace talemo::reorder
