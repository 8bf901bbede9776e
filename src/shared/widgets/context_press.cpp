#include "shared/widgets/context_press.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>

#include "core/state/clock.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::ui {

namespace {

constexpr std::chrono::milliseconds kFeedback{200};

// Draws its widget's picture shrunk about the press origin, at the opacity the widget had before.
class PressScaleEffect : public QGraphicsEffect {
public:
    PressScaleEffect(ContextPress* press, double opacity, QObject* parent)
        : QGraphicsEffect(parent), press_(press), opacity_(opacity) {}
    double opacity() const { return opacity_; }

protected:
    void draw(QPainter* painter) override {
        const double scale = press_ ? press_->scale() : 1.0;
        if (scale >= 1 && opacity_ >= 1) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (picture.isNull()) return;
        painter->save();
        painter->setOpacity(painter->opacity() * opacity_);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF origin = press_ ? press_->origin() : QPointF();
        painter->translate(origin);
        painter->scale(scale, scale);
        painter->translate(-origin);
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

private:
    QPointer<ContextPress> press_;
    double opacity_;
};

}  // namespace

void drawAtPressScale(ContextPress& press) {
    QPointer<PressScaleEffect> effect;
    ContextPress* at = &press;
    press.changed = [at, effect, chained = std::move(press.changed)]() mutable {
        if (chained) chained();
        QWidget* target = at->target();
        if (!target) return;
        if (at->scale() < 1) {
            if (!effect || target->graphicsEffect() != effect) {
                QGraphicsEffect* own = target->graphicsEffect();
                auto* dim = qobject_cast<QGraphicsOpacityEffect*>(own);
                if (own && !dim) return;  // an effect of another kind stays as it is, unshrunk
                const double opacity = dim && dim->isEnabled() ? dim->opacity() : 1.0;
                effect = new PressScaleEffect(at, opacity, target);
                target->setGraphicsEffect(effect);  // deletes the opacity effect it carries on
            }
            effect->update();
            return;
        }
        if (!effect || target->graphicsEffect() != effect) return;
        const double opacity = effect->opacity();
        if (opacity < 1) {
            auto* dim = new QGraphicsOpacityEffect(target);
            dim->setOpacity(opacity);
            target->setGraphicsEffect(dim);
        } else {
            target->setGraphicsEffect(nullptr);
        }
    };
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
