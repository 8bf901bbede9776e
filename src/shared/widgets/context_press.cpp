#include "shared/widgets/context_press.h"

#include <QApplication>
#include <QMouseEvent>

#include "core/state/clock.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::ui {

namespace {
constexpr std::chrono::milliseconds kFeedback{200};
}

ContextPress::ContextPress(QWidget* target, std::function<void(QPointF)> onLongPress)
    : QObject(target), target_(target), onLongPress_(std::move(onLongPress)) {
    progress_ = std::make_unique<Tween>([this](double) {
        if (changed) changed();
    });
    feedbackTimer_ = kitClock().createTimer([this] {
        if (target_) progress_->start(progress_->value(), 1.0, kFeedback, curves::easeOut);
    });
    longPressTimer_ = kitClock().createTimer([this] {
        feedbackTimer_->stop();
        downAt_.reset();
        if (onLongPress_) onLongPress_(downGlobal_);
        settle();
    });
    target->installEventFilter(this);
    origin_ = QRectF(target->rect()).center();
}

ContextPress::~ContextPress() = default;

void ContextPress::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) cancel();
}

double ContextPress::progress() const {
    return progress_->value();
}

double ContextPress::scale() const {
    return 1 - (1 - smallest_) * progress();
}

void ContextPress::measure() {
    if (!target_ || target_->size().isEmpty()) return;
    QWidget* anchor = anchor_ && !anchor_->size().isEmpty() ? anchor_.data() : target_.data();
    const QRectF box = anchor == target_ ? QRectF(target_->rect())
                                         : QRectF(anchor->mapTo(target_, QPoint()), QSizeF(anchor->size()));
    origin_ = box.center();
    const double w = box.width();
    smallest_ = w > 15 ? std::max(0.95, (w - 15) / w) : 0.95;
}

void ContextPress::down(QPointF local, QPointF global) {
    downAt_ = local;
    downGlobal_ = global;
    measure();
    feedbackTimer_->start(std::chrono::milliseconds(kFeedbackDelayMs));
    longPressTimer_->start(std::chrono::milliseconds(kLongPressMs));
}

void ContextPress::cancel() {
    downAt_.reset();
    feedbackTimer_->stop();
    longPressTimer_->stop();
    settle();
}

void ContextPress::settle() {
    if (progress_->value() > 0 || progress_->running())
        progress_->start(progress_->value(), 0.0, kFeedback, curves::easeOut);
}

bool ContextPress::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_ || !enabled_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            const qint64 now = kitClock().monotonicNow().count();
            if (onDoubleTap_ && lastTapMs_ >= 0 && now - lastTapMs_ <= QApplication::doubleClickInterval()) {
                lastTapMs_ = -1;
                cancel();
                onDoubleTap_();
                return false;
            }
            down(mouse->position(), mouse->globalPosition());
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (downAt_ && QLineF(*downAt_, mouse->position()).length() > kTouchSlop) cancel();
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (downAt_) lastTapMs_ = kitClock().monotonicNow().count();
            cancel();
            return false;
        default:
            return false;
    }
}

}  // namespace talemo::ui
