#pragma once

// A viewer that zooms its one child between 1 and 5 times by a pinch (a touch-screen pinch, or the
// touchpad's pinch gesture), keeping the point between the fingers in place; a zoomed picture is panned by
// dragging and always covers the viewer. A press and release without a drag is a tap.

#include <QPointF>
#include <QWidget>
#include <functional>

namespace talemo::calls {

class PinchZoomView : public QWidget {
public:
    static constexpr qreal kMinScale = 1.0;
    static constexpr qreal kMaxScale = 5.0;

    explicit PinchZoomView(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    qreal scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    // Zooms by `factor` around `focus` (in this widget's coordinates), kept between 1 and 5.
    void zoomBy(qreal factor, QPointF focus);

    std::function<void()> onTap;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place();

    QWidget* content_ = nullptr;
    qreal scale_ = 1.0;
    QPointF offset_;  // the content's top left corner, never right of or below the viewer's
    QPointF pressAt_;
    bool pressed_ = false;
    bool dragged_ = false;
};

}  // namespace talemo::calls
