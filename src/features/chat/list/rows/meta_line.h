#pragma once

// The time line of a bubble: the edited mark, the time and the tick, with the words a screen reader says
// for it; measured once per layout and painted where the row places it.

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <optional>

#include "features/chat/list/rows/bubble_metrics.h"
#include "features/chat/list/rows/bubble_row_style.h"

class QPainter;

namespace talemo::chat {

struct MetaLine {
    QString time;
    QString edited;
    BubbleTicks ticks = BubbleTicks::none;
    std::optional<QColor> tint;
    QString label;
    QSize size;
    QSize editedSize, timeSize;

    void measure();
    bool hasTick() const {
        return ticks == BubbleTicks::sent || ticks == BubbleTicks::read || ticks == BubbleTicks::sending;
    }
    // Paints the line with its top left at `at`: in the tint when it has one, else in the side's ink.
    void paint(QPainter& p, QPoint at, const BubbleInks& k, bool mine) const;
};

// The tick's name in element keys ("bubble-tick:" and the name).
QString tickName(BubbleTicks t);

}  // namespace talemo::chat
