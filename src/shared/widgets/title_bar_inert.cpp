#include "shared/widgets/title_bar_inert.h"

#include <QVariant>
#include <QWidget>

namespace talemo::ui {

namespace {
constexpr const char* kProperty = "talemo.titleBarInert";
}

void setTitleBarInert(QWidget* around, bool inert) {
    if (around->property(kProperty).toBool() == inert && around->property(kProperty).isValid()) return;
    around->setProperty(kProperty, inert);
    around->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    for (QWidget* child : around->findChildren<QWidget*>()) {
        if (inert && child->hasFocus()) child->clearFocus();
        child->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
        // Keeps each child's own policy to give it back when the flag clears.
        if (inert) {
            child->setProperty("talemo.focusPolicy", static_cast<int>(child->focusPolicy()));
            child->setFocusPolicy(Qt::NoFocus);
        } else if (child->property("talemo.focusPolicy").isValid()) {
            child->setFocusPolicy(
                static_cast<Qt::FocusPolicy>(child->property("talemo.focusPolicy").toInt()));
        }
    }
}

bool titleBarInert(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant flag = w->property(kProperty);
        if (flag.isValid()) return flag.toBool();
    }
    return false;
}

}  // namespace talemo::ui
