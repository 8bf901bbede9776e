#include "app/hidden_window_gate.h"

#include <QEvent>
#include <QVBoxLayout>

namespace talemo::app {

HiddenWindowGate::HiddenWindowGate(Role role, QWidget* child) : role_(role) {
    setObjectName(role == Role::contentGate ? QStringLiteral("HiddenWindowGate")
                                            : QStringLiteral("HiddenWindowAnimationSwitch"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

bool HiddenWindowGate::animationsStopped(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const auto* gate = dynamic_cast<const HiddenWindowGate*>(w);
        if (gate && gate->role_ == Role::animationSwitch && !gate->windowVisible_) return true;
    }
    return false;
}

bool HiddenWindowGate::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) follow();
    return QWidget::event(event);
}

bool HiddenWindowGate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_) {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
                apply(watchedWindow_->isVisible() && !watchedWindow_->isMinimized());
                break;
            default:
                break;
        }
    }
    return false;
}

void HiddenWindowGate::follow() {
    QWidget* top = window();
    if (top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (watchedWindow_ != this) watchedWindow_->installEventFilter(this);
    }
    if (watchedWindow_ == this) return;  // not inside a window yet
    apply(watchedWindow_->isVisible() && !watchedWindow_->isMinimized());
}

void HiddenWindowGate::apply(bool visible) {
    windowVisible_ = visible;
    if (role_ == Role::contentGate) {
        setUpdatesEnabled(visible);
        setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    }
}

}  // namespace talemo::app
