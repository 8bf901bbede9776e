#include "shared/widgets/kit/keyed.h"

#include <QApplication>

namespace talemo::ui {

void keepFocusInList(QWidget* leaving, QWidget* list) {
    QWidget* focused = QApplication::focusWidget();
    if (!leaving || !list || !focused) return;
    if (focused == leaving || leaving->isAncestorOf(focused)) list->setFocus(Qt::OtherFocusReason);
}

}  // namespace talemo::ui
