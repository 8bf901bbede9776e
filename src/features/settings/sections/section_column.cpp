#include "features/settings/sections/section_column.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "shared/widgets/form_controls.h"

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
        } else if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
}

SectionColumn::SectionColumn(const QString& key, int spacing, QWidget* parent) : ui::Screen(parent) {
    setObjectName(key);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
}

bool SectionColumn::rebuildFor(const QStringList& shape) {
    const QString joined = shape.join(u'\x1f');
    if (!shape_.isEmpty() && joined == shape_) return false;
    shape_ = joined;
    // A refresh from inside the build (an answer that came at once) builds again once this one is done,
    // never into the middle of it.
    if (building_) {
        again_ = true;
        return true;
    }
    QString focused;
    if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f))
        for (QWidget* w = f; w && w != this; w = w->parentWidget())
            if (!w->objectName().isEmpty()) {
                focused = w->objectName();
                break;
            }
    building_ = true;
    do {
        again_ = false;
        clearSectionColumn(this, column_);
        rebuild();
    } while (again_);
    building_ = false;
    // The rows just made come after the old ones, which wait for their deletion.
    const QList<QWidget*> found = focused.isEmpty() ? QList<QWidget*>() : findChildren<QWidget*>(focused);
    if (!found.isEmpty()) {
        QWidget* target = found.last();
        if (auto* group = qobject_cast<ui::InputGroup*>(target)) target = group->field();
        target->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->setCursorPosition(edit->text().size());
    }
    return true;
}

}  // namespace talemo::settings
