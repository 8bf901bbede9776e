#include "features/shell/tap_outside_keyboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "core/platform/window_state.h"
#include "shared/widgets/phone_menu.h"

namespace talemo::shell {

TapOutsideKeyboard::TapOutsideKeyboard(QWidget* child) : child_(child) {
    setObjectName(QStringLiteral("TapOutsideKeyboard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    qApp->installEventFilter(this);
}

TapOutsideKeyboard::~TapOutsideKeyboard() {
    qApp->removeEventFilter(this);
}

QWidget* TapOutsideKeyboard::focusedField() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !platform::isMobileShell(focus)) return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

bool TapOutsideKeyboard::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchEnd && type != QEvent::TouchCancel) return false;
    // Each touch is seen once, as the window receives it (not again as it goes on to widgets), and only
    // the windows under this wrapper count.
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || !this->window()->windowHandle() || window != this->window()->windowHandle()) return false;
    const auto* touch = static_cast<QTouchEvent*>(event);
    if (touch->points().isEmpty()) return false;
    const QEventPoint& point = touch->points().first();
    const shell_slots::TapPoint at{point.id(), qint64(touch->timestamp()), point.globalPosition()};
    if (type == QEvent::TouchCancel) {
        down_.reset();
        return false;
    }
    QWidget* field = focusedField();
    if (type == QEvent::TouchBegin) {
        down_.reset();
        // A touch-down on the field itself is the field's own.
        if (field && !field->rect().contains(field->mapFromGlobal(point.globalPosition()).toPoint()))
            down_ = at;
        return false;
    }
    const auto down = std::exchange(down_, std::nullopt);
    if (field && shell_slots::endsShortTapOutside(down, at, ui::phoneMenuHoldsTap())) field->clearFocus();
    return false;
}

}  // namespace talemo::shell
