#pragma once

// Small helpers the invite screens share.

#include <QLayout>
#include <QPainter>
#include <QSet>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <functional>

#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/wrap_layout.h"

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

// A round dot (8 by default) in a colour taken from the scheme when painting.
class ColourDot final : public QWidget {
public:
    explicit ColourDot(std::function<QColor(const ui::Tokens&)> colour, qreal size = 8)
        : size_(size), colour_(std::move(colour)) {
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_(ui::envOf(this).tokens()));
        p.drawEllipse(QRectF(0, 0, size_, size_));
    }

private:
    qreal size_;
    std::function<QColor(const ui::Tokens&)> colour_;
};

// Adds `id` to the set, or takes it out when it is there.
inline void toggleIn(QSet<QString>& set, const QString& id) {
    if (!set.remove(id)) set.insert(id);
}

// A box whose chips wrap onto further lines, 6 apart.
inline QWidget* makeChipBox(ui::WrapLayout*& wrap) {
    auto* box = new QWidget;
    wrap = new ui::WrapLayout(6, box);
    wrap->setContentsMargins(0, 0, 0, 0);
    return box;
}

}  // namespace talemo::invites
