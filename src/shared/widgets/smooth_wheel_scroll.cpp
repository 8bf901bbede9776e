#include "shared/widgets/smooth_wheel_scroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "shared/widgets/kit/motion.h"

namespace talemo::ui {

SmoothWheelScroll::SmoothWheelScroll(QAbstractScrollArea* area) : QObject(area), area_(area) {
    tween_ = std::make_unique<Tween>([this](double v) {
        if (QScrollBar* b = bar()) b->setValue(qRound(v));
        if (target_ && !tween_->running() && v == *target_) target_.reset();
    });
    area->viewport()->installEventFilter(this);
}

SmoothWheelScroll::~SmoothWheelScroll() = default;

QScrollBar* SmoothWheelScroll::bar() const {
    return area_ ? area_->verticalScrollBar() : nullptr;
}

void SmoothWheelScroll::step(double delta) {
    QScrollBar* b = bar();
    if (!b || delta == 0) return;
    const double base = target_.value_or(b->value());
    const double target = std::clamp(base + delta, double(b->minimum()), double(b->maximum()));
    if (reducedMotion()) {
        target_.reset();
        b->setValue(qRound(target));
        return;
    }
    if (target == b->value() && !target_) return;
    target_ = target;
    tween_->start(b->value(), target, std::chrono::milliseconds(kStepMs), curves::easeOutCubic);
}

void SmoothWheelScroll::scrollTo(double offset, std::chrono::milliseconds duration) {
    QScrollBar* b = bar();
    if (!b) return;
    const double target = std::clamp(offset, double(b->minimum()), double(b->maximum()));
    if (reducedMotion()) {
        tween_->stop();
        target_.reset();
        b->setValue(qRound(target));
        return;
    }
    if (target == b->value()) return;
    target_ = target;
    tween_->start(b->value(), target, duration, curves::easeOutCubic);
}

bool SmoothWheelScroll::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !area_ || watched != area_->viewport()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint pixels = wheel->pixelDelta();
    const QPoint angle = wheel->angleDelta();
    // A notch is 120 eighths of a degree; the platform's step is three lines of the bar's single step.
    const double delta = !pixels.isNull() ? -pixels.y() : -angle.y() / 120.0 * 3 * bar()->singleStep();
    if (delta == 0) return false;
    step(delta);
    return true;
}

}  // namespace talemo::ui
