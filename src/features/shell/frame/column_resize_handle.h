#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace talemo::shell {

enum class ColumnEdge { left, right };

// The 6-wide seam on one side of a resizable column: a 2-wide accent line against its outer side while
// hovered or dragged, the column-resize cursor, and a horizontal drag that reports each new width (clamped
// to minimum .. max(minimum, maximum)) live and the last one at the end. A press without movement reports
// nothing.
class ColumnResizeHandle : public QWidget {
public:
    struct Setup {
        ColumnEdge edge = ColumnEdge::right;
        double width = 0;
        double minimum = 0;
        double maximum = 0;
        std::function<void(double)> onChanged;
        std::function<void(double)> onEnd;
        QString key;
    };
    explicit ColumnResizeHandle(Setup setup, QWidget* parent = nullptr);

    // The column's current width and the bounds, as the layout computed them.
    void setBounds(double width, double minimum, double maximum);
    bool dragging() const { return dragging_; }
    bool hovered() const { return hovered_; }

    // The drag steps, also driven by the pointer events.
    void dragStart();
    void dragUpdate(double dx);
    void dragEnd();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Setup setup_;
    double start_ = 0;
    double distance_ = 0;
    double last_ = 0;
    double pressX_ = 0;
    bool hovered_ = false;
    bool dragging_ = false;
    bool moved_ = false;
};

}  // namespace talemo::shell
