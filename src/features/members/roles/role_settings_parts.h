#pragma once

// Small parts the role settings window and its tabs share: the look of their buttons, taps that follow a
// button's state, and the Tab order they put together in reading order.

#include <QLayout>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <vector>

#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::members {

inline ui::AppButton::Options roleButtonLook(ui::AppButtonKind kind,
                                             ui::AppButtonSize size = ui::AppButtonSize::regular) {
    ui::AppButton::Options out;
    out.kind = kind;
    out.size = size;
    return out;
}

// Enables a button with `tap`, or disables it; a button already in that state is left as it is (its tap
// reads what it needs when pressed).
inline void setTapWhen(ui::ChromeButton* button, bool enabled, const std::function<void()>& tap) {
    if (button->enabledForTap() == enabled) return;
    button->setOnTap(enabled ? tap : std::function<void()>());
}

// The widgets Tab goes through, in the order they are added: buttons and line fields only.
struct RoleFocusChain {
    std::vector<QWidget*> chain;

    static bool focusable(QWidget* w) {
        return qobject_cast<ui::ChromeButton*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr;
    }
    // The widget when it takes the focus, then its children that do.
    void add(QWidget* w) {
        if (!w) return;
        if (focusable(w)) chain.push_back(w);
        for (QWidget* child : w->findChildren<QWidget*>())
            if (focusable(child)) chain.push_back(child);
    }
    void addRows(QLayout* rows) {
        for (int i = 0; i < rows->count(); ++i) add(rows->itemAt(i)->widget());
    }
    void push(QWidget* w) { chain.push_back(w); }
};

}  // namespace talemo::members
