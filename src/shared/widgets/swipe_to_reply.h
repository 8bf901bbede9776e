#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "shared/widgets/directional_drag.h"

namespace talemo::ui {

class Tween;

// A leftward swipe on a message that reveals a reply icon and, released past 56, asks to reply; the row
// follows the finger within −76 … 0 and springs back in 180 ms. Presses within `edgeMargin` of the screen's
// left or right edge are left to the system's edge gestures. The row reads `offset()` and `progress()` to
// place its content and the icon (opacity = progress, scale 0.7 + 0.3 × progress).
class SwipeToReply : public QObject {
public:
    static constexpr double kReplyAt = 56;
    static constexpr double kMaxPull = 76;

    SwipeToReply(QWidget* target, std::function<void()> onReply, double edgeMargin = 44);
    ~SwipeToReply() override;

    void setDisabled(bool disabled);
    // The swipe ends as cancelled (a pointer cancel): it never replies.
    void pointerCancelled();

    double offset() const { return dx_; }
    double progress() const { return std::clamp(-dx_ / kReplyAt, 0.0, 1.0); }
    bool dragging() const { return dragging_; }
    std::function<void()> changed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(bool cancelled);
    void setOffset(double dx);

    QPointer<QWidget> target_;
    std::function<void()> onReply_;
    double edgeMargin_;
    bool disabled_ = false;
    bool tracking_ = false;
    bool dragging_ = false;
    double lastX_ = 0;
    double dx_ = 0;
    double springFrom_ = 0;
    DirectionalDrag direction_{DragDirection::left};
    std::unique_ptr<Tween> spring_;
};

}  // namespace talemo::ui
