#pragma once

// A file attachment's line in a bubble: the tile with the file glyph (or the upload control of a file not
// sent yet), the name and the size; a file a guest may not receive shows the withheld line instead.

#include <QRect>
#include <QSize>
#include <QString>
#include <utility>

#include "features/chat/list/rows/bubble_row_style.h"

class QPainter;

namespace talemo::chat {

struct FileLine {
    const RowFacts& facts;
    const contracts::AttachmentPayload& attachment;

    // The line's size within `inner`.
    QSize measure(int inner) const;
    // The line's elements; a file being uploaded adds its cancel control and, unless the send failed, its
    // ring.
    void addElements(Elements& out, const QRect& inner, bool failed) const;
    // Paints the line of a file the user may receive; `label` is the name and size as painted,
    // `uploadProgress` the upload's progress.
    void paint(QPainter& p, const QRect& inner, const std::pair<QString, QString>& label,
               std::optional<double> uploadProgress, bool failed, const BubbleInks& k, bool mine) const;

    // Paints the line of a file withheld from a guest.
    void paintWithheld(QPainter& p, const QRect& inner, const BubbleInks& k, bool mine) const;
    // The file is the user's own, still being uploaded.
    bool uploading() const;
};

}  // namespace talemo::chat
