#pragma once

// The line a message row shows instead of a file a guest may not receive: a lock and "guest.withheld" on
// one line, cut with an ellipsis. Painted by the row; its element key is "attachment-withheld:" and the
// attachment's id.

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include "core/contracts/message.gen.h"

class QPainter;

namespace talemo::chat {

struct WithheldAttachmentLine {
    static constexpr qreal iconSize = 14;
    static constexpr int iconGap = 6;
    static constexpr qreal textSize = 13;

    static QString key(const contracts::AttachmentPayload& attachment);
    // The line's size for `text` within `maxWidth`.
    static QSize size(const QString& text, int maxWidth);
    static void paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& ink);
};

}  // namespace talemo::chat
