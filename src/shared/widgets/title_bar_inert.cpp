#include "shared/widgets/title_bar_inert.h"

#include <QVariant>
#include <QWidget>

namespace talemo::ui {

namespace {
constexpr const char* kProperty = "talemo.titleBarInert";
constexpr const char* kOwnTransparency = "talemo.ownMouseTransparency";
}  // namespace

void setTitleBarInert(QWidget* around, bool inert) {
    if (around->property(kProperty).toBool() == inert && around->property(kProperty).isValid()) return;
    around->setProperty(kProperty, inert);
    around->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    for (QWidget* child : around->findChildren<QWidget*>()) {
        if (inert && child->hasFocus()) child->clearFocus();
        // Keeps each child's own policy and pointer transparency to give them back when the flag clears
        // (a dot drawn over a button stays transparent, or it would take the button's presses).
        if (inert) {
            child->setProperty(kOwnTransparency, child->testAttribute(Qt::WA_TransparentForMouseEvents));
            child->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            child->setProperty("talemo.focusPolicy", static_cast<int>(child->focusPolicy()));
            child->setFocusPolicy(Qt::NoFocus);
        } else {
            const QVariant own = child->property(kOwnTransparency);
            child->setAttribute(Qt::WA_TransparentForMouseEvents, own.isValid() && own.toBool());
            if (child->property("talemo.focusPolicy").isValid())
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
