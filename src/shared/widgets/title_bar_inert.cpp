#include "shared/widgets/title_bar_inert.h"

#include <QVariant>
#include <QWidget>

namespace talemo::ui {

namespace {
constexpr const char* kProperty = "talemo.titleBarInert";
constexpr const char* kMadeTransparent = "talemo.inertMadeTransparent";
constexpr const char* kOwnFocusPolicy = "talemo.focusPolicy";
}  // namespace

void setTitleBarInert(QWidget* around, bool inert) {
    if (around->property(kProperty).toBool() == inert && around->property(kProperty).isValid()) return;
    around->setProperty(kProperty, inert);
    around->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    for (QWidget* child : around->findChildren<QWidget*>()) {
        if (inert && child->hasFocus()) child->clearFocus();
        // Only what this pass changes is given back when the flag clears: a child that was transparent
        // already (a dot drawn over a button) or that was made while the bar was inert keeps its own
        // pointer transparency and focus policy, or a dot would take its button's presses.
        if (inert) {
            if (!child->testAttribute(Qt::WA_TransparentForMouseEvents)) {
                child->setAttribute(Qt::WA_TransparentForMouseEvents, true);
                child->setProperty(kMadeTransparent, true);
            }
            if (child->focusPolicy() != Qt::NoFocus) {
                child->setProperty(kOwnFocusPolicy, static_cast<int>(child->focusPolicy()));
                child->setFocusPolicy(Qt::NoFocus);
            }
        } else {
            if (child->property(kMadeTransparent).toBool()) {
                child->setAttribute(Qt::WA_TransparentForMouseEvents, false);
                child->setProperty(kMadeTransparent, QVariant());
            }
            const QVariant policy = child->property(kOwnFocusPolicy);
            if (policy.isValid()) {
                child->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy.toInt()));
                child->setProperty(kOwnFocusPolicy, QVariant());
            }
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
