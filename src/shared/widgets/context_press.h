#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {

class Tween;

// The touch gesture that opens a message's menu on the phone shell: a 320 ms long press with a
// shrink-and-return feedback that starts only after 120 ms (a tap or a short scroll shows none), and an
// optional double tap. Moving more than the touch slop, releasing or disabling cancels. The target draws
// itself at `scale()` about `origin()` (its anchor's centre) and repaints on `changed`; drawAtPressScale
// does that for a target drawn with its children as they are.
class ContextPress : public QObject {
public:
    static constexpr int kLongPressMs = 320;
    static constexpr int kFeedbackDelayMs = 120;
    static constexpr double kTouchSlop = 18;

    ContextPress(QWidget* target, std::function<void(QPointF globalPos)> onLongPress);
    ~ContextPress() override;

    void setOnDoubleTap(std::function<void()> onDoubleTap) { onDoubleTap_ = std::move(onDoubleTap); }
    // The part the feedback shrinks towards (the bubble); the target itself when none.
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }
    // False while the message's own menu is open: presses do nothing.
    void setEnabled(bool enabled);

    double progress() const;  // 0 at rest, 1 fully pressed
    double scale() const;     // 1 − (1 − smallest) × progress
    double smallestScale() const { return smallest_; }
    QPointF origin() const { return origin_; }  // in the target's coordinates
    QWidget* target() const { return target_; }
    std::function<void()> changed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void down(QPointF local, QPointF global);
    void cancel();
    void settle();
    void measure();

    QPointer<QWidget> target_;
    QPointer<QWidget> anchor_;
    std::function<void(QPointF)> onLongPress_;
    std::function<void()> onDoubleTap_;
    bool enabled_ = true;
    std::optional<QPointF> downAt_;
    QPointF downGlobal_;
    qint64 lastTapMs_ = -1;
    double smallest_ = 0.95;
    QPointF origin_;
    std::unique_ptr<state::ClockTimer> feedbackTimer_, longPressTimer_;
    std::unique_ptr<Tween> progress_;
};

// Draws the press's target, children included, at the press's scale about its origin while a long press
// builds up and settles back. The drawing goes through a graphics effect set on the target only while it is
// shrunk; an opacity effect the target had is carried into it and put back afterwards. Chains `changed`.
void drawAtPressScale(ContextPress& press);

}  // namespace talemo::ui
