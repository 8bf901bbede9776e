#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QScrollBar;

namespace talemo::ui {

class Tween;

// Mouse-wheel steps animated over 150 ms (ease-out cubic) instead of jumping. Consecutive steps add up: each
// aims from the last target, not from the offset on the way. Under reduced motion each step jumps.
class SmoothWheelScroll : public QObject {
public:
    static constexpr int kStepMs = 150;

    explicit SmoothWheelScroll(QAbstractScrollArea* area);
    ~SmoothWheelScroll() override;

    // One wheel step of `delta` scroll units (positive scrolls towards the end).
    void step(double delta);
    // Moves to `offset` (clamped to the scroll extent) over `duration` with an ease-out cubic curve; at once
    // under reduced motion.
    void scrollTo(double offset, std::chrono::milliseconds duration);
    std::optional<double> pendingTarget() const { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollBar* bar() const;
    QPointer<QAbstractScrollArea> area_;
    std::optional<double> target_;
    double from_ = 0;
    std::unique_ptr<Tween> tween_;
};

}  // namespace talemo::ui
