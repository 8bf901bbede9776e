#pragma once

// The row of a service notice (message kind notice), a sign-in alert: the card with the sign-in glyph and
// title, the facts of the session (device, rough place, address, time), the advice and the "Not me" button
// with the notice's time beside it.

#include <QRect>
#include <QSize>
#include <QString>
#include <utility>
#include <vector>

#include "features/chat/list/rows/bubble_row_style.h"

class QPainter;

namespace talemo::chat {

class LoginNotice {
public:
    // Reads the notice's facts and measures the card within `maxWidth`.
    QSize layout(const RowFacts& f, int maxWidth);
    // The card's elements at `rect`: the card, each fact and the "Not me" button.
    void addElements(Elements& out, const QRect& rect, const RowFacts& f) const;
    // Paints the card at `rect`; `button` is the "Not me" button's rectangle.
    void paint(QPainter& p, const QRect& rect, const QRect& button, const RowFacts& f,
               const BubbleInks& k) const;

private:
    std::vector<std::pair<QString, QString>> facts_;  // by name: device, place, ip, when
};

}  // namespace talemo::chat
