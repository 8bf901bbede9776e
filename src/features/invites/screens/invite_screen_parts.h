#pragma once

// Small helpers the invite screens share.

#include <QLayout>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace talemo::invites {

// Empties a layout whose contents are rebuilt: its widgets hide at once and go at the next turn.
inline void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

// A hidden step of a view (a sub-screen switched by the view's own state): a widget of that key with a
// column of the given spacing, added to `parent` taking the free height.
inline QVBoxLayout* addStep(QVBoxLayout* parent, QWidget*& step, const QString& key, int spacing) {
    step = new QWidget;
    step->setObjectName(key);
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    step->hide();
    parent->addWidget(step, 1);
    return column;
}

}  // namespace talemo::invites
