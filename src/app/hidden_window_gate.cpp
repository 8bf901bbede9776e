#include "app/hidden_window_gate.h"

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

void HiddenWindowGate::setWindowVisible(bool visible) {
    windowVisible_ = visible;
    if (role_ == Role::contentGate) {
        setUpdatesEnabled(visible);
        setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
        if (visible) update();
    }
}

}  // namespace talemo::app
