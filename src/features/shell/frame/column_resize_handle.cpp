#include "features/shell/frame/column_resize_handle.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "features/shell/frame/shell_layout.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::shell {

ColumnResizeHandle::ColumnResizeHandle(Setup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
    setObjectName(setup_.key);
    setFixedWidth(kResizeSeam);
    setCursor(Qt::SplitHCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void ColumnResizeHandle::setBounds(double width, double minimum, double maximum) {
    setup_.width = width;
    setup_.minimum = minimum;
    setup_.maximum = maximum;
}

void ColumnResizeHandle::dragStart() {
    start_ = setup_.width;
    last_ = setup_.width;
    distance_ = 0;
    moved_ = false;
    dragging_ = true;
    update();
}

void ColumnResizeHandle::dragUpdate(double dx) {
    if (!dragging_) return;
    distance_ += dx;
    const double rounded = std::round(distance_);
    double candidate = setup_.edge == ColumnEdge::left ? start_ - rounded : start_ + rounded;
    candidate = std::clamp(candidate, setup_.minimum, std::max(setup_.minimum, setup_.maximum));
    if (moved_ || candidate != start_) {
        moved_ = true;
        last_ = candidate;
        if (setup_.onChanged) setup_.onChanged(candidate);
    }
}

void ColumnResizeHandle::dragEnd() {
    if (!dragging_) return;
    dragging_ = false;
    update();
    if (moved_ && setup_.onEnd) setup_.onEnd(last_);
}

void ColumnResizeHandle::paintEvent(QPaintEvent*) {
    if (!hovered_ && !dragging_) return;
    QPainter p(this);
    const double x = setup_.edge == ColumnEdge::left ? 0 : width() - kSeamLine;
    p.fillRect(QRectF(x, 0, kSeamLine, height()), ui::tokensOf(this).accent);
}

void ColumnResizeHandle::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ColumnResizeHandle::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void ColumnResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Measured in screen coordinates: the handle itself moves while its column resizes.
    pressX_ = event->globalPosition().x();
    dragStart();
}

void ColumnResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const double x = event->globalPosition().x();
    dragUpdate(x - pressX_);
    pressX_ = x;
}

void ColumnResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragEnd();
}

}  // namespace talemo::shell
