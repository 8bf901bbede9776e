#include "shared/widgets/swipe_to_reply.h"

#include <QMouseEvent>
#include <QScreen>

#include "shared/widgets/kit/motion.h"

namespace talemo::ui {

namespace {
constexpr std::chrono::milliseconds kSpring{180};
}

SwipeToReply::SwipeToReply(QWidget* target, std::function<void()> onReply, double edgeMargin)
    : QObject(target), target_(target), onReply_(std::move(onReply)), edgeMargin_(edgeMargin) {
    // The tween runs 0 → 1; the offset eases from where the spring started back to 0.
    spring_ = std::make_unique<Tween>([this](double v) { setOffset(springFrom_ * (1 - v)); });
    target->installEventFilter(this);
}

SwipeToReply::~SwipeToReply() = default;

void SwipeToReply::setDisabled(bool disabled) {
    disabled_ = disabled;
    if (disabled && dragging_) finish(true);
    tracking_ = false;
}

void SwipeToReply::setOffset(double dx) {
    dx_ = dx;
    if (changed) changed();
}

void SwipeToReply::pointerCancelled() {
    if (dragging_) finish(true);
    tracking_ = false;
}

void SwipeToReply::finish(bool cancelled) {
    dragging_ = false;
    tracking_ = false;
    const bool reply = !cancelled && dx_ <= -kReplyAt;
    springFrom_ = dx_;
    spring_->start(0, 1, kSpring, curves::easeOut);
    if (reply && onReply_) onReply_();
}

bool SwipeToReply::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_ || disabled_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            // The screen's width where the pointer is; near either edge the system's edge swipe wins.
            const double x = mouse->globalPosition().x();
            const QScreen* screen = target_->screen();
            const QRect area = screen ? screen->geometry() : QRect();
            const double left = x - area.left();
            if (left <= edgeMargin_ || left >= area.width() - edgeMargin_) return false;
            tracking_ = true;
            lastX_ = mouse->position().x();
            direction_.reset();
            return false;
        }
        case QEvent::MouseMove: {
            if (!tracking_) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            const double delta = mouse->position().x() - lastX_;
            lastX_ = mouse->position().x();
            const bool isMouse = mouse->pointingDevice() == nullptr ||
                                 mouse->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
            if (!dragging_) {
                if (!direction_.move(delta, isMouse)) return false;
                dragging_ = true;
                spring_->stop();
                setOffset(std::clamp(dx_ + direction_.moved(), -kMaxPull, 0.0));
                return true;
            }
            setOffset(std::clamp(dx_ + delta, -kMaxPull, 0.0));
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (dragging_) {
                finish(false);
                return true;
            }
            tracking_ = false;
            return false;
        default:
            return false;
    }
}

}  // namespace talemo::ui
