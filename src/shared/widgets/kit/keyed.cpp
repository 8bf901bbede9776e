#include "shared/widgets/kit/keyed.h"

#include <QApplication>

#include "shared/widgets/chrome_button.h"

namespace talemo::ui {

void keepFocusInList(QWidget* leaving, QWidget* list) {
    QWidget* focused = QApplication::focusWidget();
    if (!leaving || !list || !focused) return;
    if (focused == leaving || leaving->isAncestorOf(focused)) list->setFocus(Qt::OtherFocusReason);
}

std::vector<QString> heldOrder(const std::vector<QString>& held, const std::vector<QString>& now) {
    const std::unordered_set<QString> present(now.begin(), now.end());
    std::unordered_set<QString> kept;
    std::vector<QString> order;
    order.reserve(now.size());
    for (const QString& key : held)
        if (present.count(key) && kept.insert(key).second) order.push_back(key);
    for (const QString& key : now)
        if (!kept.count(key)) order.push_back(key);
    return order;
}

void moveInBox(QBoxLayout* box, QWidget* widget, int index) {
    const int at = box->indexOf(widget);
    if (at == index) return;
    const int stretch = at >= 0 ? box->stretch(at) : 0;
    const Qt::Alignment alignment = at >= 0 ? box->itemAt(at)->alignment() : Qt::Alignment();
    box->removeWidget(widget);
    box->insertWidget(index, widget, stretch, alignment);
}

void showWithList(QWidget* made) {
    if (made && !made->testAttribute(Qt::WA_WState_ExplicitShowHide) && made->parentWidget() &&
        made->parentWidget()->isVisible())
        made->show();
}

HeldFocus focusHeldBy(QWidget* row) {
    QWidget* focused = QApplication::focusWidget();
    if (!row || !focused || (focused != row && !row->isAncestorOf(focused))) return {};
    const auto* button = qobject_cast<const ChromeButton*>(focused);
    return {.held = true, .ring = button && button->state().focused};
}

void passFocus(QWidget* to, HeldFocus held) {
    if (!held.held || !to || to->focusPolicy() == Qt::NoFocus) return;
    to->setFocus(held.ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

}  // namespace talemo::ui
