#include "shared/widgets/phone_insets.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QWidget>
#include <algorithm>

namespace talemo::ui {

namespace {
const char* const kScopeName = "phone-keyboard-scope";
}

PhoneKeyboardScope::PhoneKeyboardScope(QWidget* window) : QObject(window) {
    setObjectName(kScopeName);
}

void PhoneKeyboardScope::setInsets(PhoneInsets insets) {
    if (insets == insets_) return;
    const bool wasUp = keyboardUp();
    insets_ = insets;
    Q_EMIT insetsChanged();
    if (wasUp != keyboardUp()) Q_EMIT keyboardChanged(keyboardUp());
}

PhoneKeyboardScope& installPhoneKeyboardScope(QWidget* window) {
    if (auto* found = window->findChild<PhoneKeyboardScope*>(kScopeName, Qt::FindDirectChildrenOnly))
        return *found;
    return *new PhoneKeyboardScope(window);
}

PhoneKeyboardScope* findPhoneKeyboardScope(const QWidget* widget) {
    if (!widget) return nullptr;
    const QWidget* window = widget->window();
    return window ? window->findChild<PhoneKeyboardScope*>(kScopeName, Qt::FindDirectChildrenOnly) : nullptr;
}

PhoneInsets phoneInsetsOf(const QWidget* widget) {
    if (auto* scope = findPhoneKeyboardScope(widget)) return scope->insets();
    // Without a scope: the input method's keyboard rectangle (already in logical units).
    PhoneInsets insets;
    if (QInputMethod* im = QGuiApplication::inputMethod()) insets.keyboard = im->keyboardRectangle().height();
    return insets;
}

bool phoneKeyboardUp(const QWidget* widget) {
    return phoneInsetsOf(widget).keyboard > 1;
}

qreal phoneDockBottom(const PhoneInsets& insets) {
    return std::max(insets.safeBottom - 4, insets.keyboard > 1 ? 8.0 : 12.0);
}

qreal panelBottom(qreal keyboard, qreal safeBottom) {
    const qreal base = std::max(safeBottom - 4, 12.0);
    return keyboard > 1 ? std::max(base, keyboard + 6) : base;
}

qreal phoneSheetBottomRoom(const PhoneInsets& insets) {
    if (insets.keyboard > 1) return 16;
    return insets.safeBottom <= 34 ? 32 : insets.safeBottom;
}

}  // namespace talemo::ui
