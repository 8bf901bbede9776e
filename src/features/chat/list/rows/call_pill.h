#pragma once

// The row of a call entry (message kind call): a centred pill with the call's glyph and its line ("Missed
// call at 10:20", "Outgoing call, 1:05 at 10:20", ...). A missed call's pill calls back.

#include <QRect>
#include <QSize>
#include <QString>

#include "features/chat/list/rows/bubble_metrics.h"
#include "features/chat/list/rows/bubble_row_style.h"

class QPainter;

namespace talemo::chat {

class CallPill {
public:
    // Reads the call from the message and measures the pill within `width`.
    QSize layout(const RowFacts& f, int width);
    // The pill's elements at `rect`.
    void addElements(Elements& out, const QRect& rect) const;
    void paint(QPainter& p, const QRect& rect, const BubbleInks& k) const;
    const QString& text() const { return text_; }

private:
    CallEvent call_;
    QString text_;
};

}  // namespace talemo::chat
