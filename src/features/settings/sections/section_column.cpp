#include "features/settings/sections/section_column.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace talemo::settings {

void clearSectionColumn(QWidget* section, QVBoxLayout* column) {
    QScrollArea* area = nullptr;
    for (QWidget* p = section->parentWidget(); p && !area; p = p->parentWidget())
        area = qobject_cast<QScrollArea*>(p);
    if (area) {
        const int at = area->verticalScrollBar()->value();
        QTimer::singleShot(0, area, [area = QPointer<QScrollArea>(area), at] {
            if (area) area->verticalScrollBar()->setValue(at);
        });
    }
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace talemo::settings
