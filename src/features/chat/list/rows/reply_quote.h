#pragma once

// The quote of the replied message at the top of a bubble: the replied author's name after the reply
// arrow, the replied text on one line (its mentions and channels named, its emoji as pictures) and, for a
// reply to a video note without words, the note's circle before the lines.

#include <QColor>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

#include "features/chat/list/rows/bubble_row_style.h"
#include "shared/markdown_view/preview_spans.h"

class QPainter;

namespace talemo::chat {

class ReplyQuote {
public:
    // The quote's size within `inner` (its own paddings included).
    QSize measure(const RowFacts& f, int inner) const;
    void paint(QPainter& p, const QRect& inner, const RowFacts& f, const BubbleInks& k, bool mine) const;
    // The quote's elements: the quote and, when it carries one, the note's circle.
    static void addElements(Elements& out, const QRect& inner, const conversations::UiMessage& m);
    // Drops the kept preview line (the row is laid out anew).
    void forget() const { spansInk_.reset(); }

    static QString author(const RowFacts& f);
    // A reply to a video note without words carries the note's circle before its lines.
    static bool noteCircle(const conversations::UiMessage& m);

private:
    // The preview line in `ink`, kept for repaints (it parses the reply's text).
    const std::vector<markdown::PreviewSpan>& spans(const RowFacts& f, const QColor& ink) const;
    static std::vector<markdown::PreviewSpan> buildSpans(const RowFacts& f, const QColor& ink);
    void paintNoteCircle(QPainter& p, const QRectF& circle, const RowFacts& f, const BubbleInks& k) const;

    mutable std::optional<QColor> spansInk_;  // the ink of `spans_`, none before the first
    mutable std::vector<markdown::PreviewSpan> spans_;
};

}  // namespace talemo::chat
