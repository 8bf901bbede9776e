#pragma once

// The author line at the top of a channel message's run: the name in the author's role colour, then the
// CONTROL or webhook tag of a message sent by a control or a webhook, or the guest chip of a guest author.

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include "features/chat/list/rows/bubble_row_style.h"

class QPainter;

namespace talemo::chat {

struct AuthorLine {
    const RowFacts& facts;
    const QString& name;  // the author's name as shown
    bool narrow = false;  // the voice chat's narrower type

    // The line's size within `inner`.
    QSize measure(int inner) const;
    void paint(QPainter& p, const QRect& inner, const QColor& nameInk, const BubbleInks& k,
               const ui::Tokens& t) const;
    // The line's elements under the row key `rowKey`.
    void addElements(Elements& out, const QRect& inner, const QString& rowKey) const;

    // The author's name the row shows: the control's, the webhook's, the server's for the member, else
    // the message's own.
    static QString nameOf(const RowFacts& f);
    // The colour of the name: muted for a deleted account, the top coloured role's, else the text's.
    static QColor inkOf(const RowFacts& f, const BubbleInks& k, const ui::Tokens& tokens);

private:
    const ui::TextStyle& style() const;
    int guestChipWidth() const;
    // The guest chip after a name `nameW` wide in the author line's rectangle, centred on the line.
    QRectF guestChipRect(const QRect& line, int nameW) const;
};

}  // namespace talemo::chat
