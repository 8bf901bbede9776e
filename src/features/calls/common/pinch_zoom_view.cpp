#include "features/calls/common/pinch_zoom_view.h"

#include <QGesture>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <algorithm>
#include <cmath>

namespace talemo::calls {

PinchZoomView::PinchZoomView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pinch-zoom"));
    grabGesture(Qt::PinchGesture);
}

void PinchZoomView::setContent(QWidget* content) {
    content_ = content;
    if (!content_) return;
    content_->setParent(this);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    place();
    content_->show();
}

void PinchZoomView::zoomBy(qreal factor, QPointF focus) {
    if (!std::isfinite(factor) || factor <= 0) return;
    const qreal next = std::clamp(scale_ * factor, kMinScale, kMaxScale);
    if (next == scale_) return;
    // The content point under the focus stays under it.
    const QPointF at = (focus - offset_) / scale_;
    scale_ = next;
    offset_ = focus - at * scale_;
    place();
}

void PinchZoomView::place() {
    const QSizeF view = size();
    const QSizeF zoomed = view * scale_;
    offset_.setX(std::clamp(offset_.x(), view.width() - zoomed.width(), 0.0));
    offset_.setY(std::clamp(offset_.y(), view.height() - zoomed.height(), 0.0));
    if (content_) content_->setGeometry(QRectF(offset_, zoomed).toRect());
}

bool PinchZoomView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomBy(1.0 + gesture->value(), mapFromGlobal(gesture->globalPosition()));
            return true;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomBy(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void PinchZoomView::resizeEvent(QResizeEvent*) {
    place();
}

void PinchZoomView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragged_ = false;
    pressAt_ = event->position();
}

void PinchZoomView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_) return;
    const QPointF delta = event->position() - pressAt_;
    if (!dragged_ && delta.manhattanLength() < 6) return;
    dragged_ = true;
    pressAt_ = event->position();
    if (scale_ > kMinScale) {
        offset_ += delta;
        place();
    }
}

void PinchZoomView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (!dragged_ && rect().contains(event->position().toPoint()) && onTap) onTap();
}

}  // namespace talemo::calls
