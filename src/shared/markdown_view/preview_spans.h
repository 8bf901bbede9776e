#pragma once

// One-line previews of a message (reply quotes, search results) as text with its emoji drawn as pictures:
// markdown flattened to one line, mention and channel tokens named, then unicode and custom emoji cut out as
// pictures by the emoji finder. The spans keep every character as written, so their joined text is the
// plain preview and offsets into it (search marks) stay valid for the painted line.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <vector>

#include "shared/markdown/message_tokens.h"
#include "shared/markdown_view/inline_pictures.h"

class QPainter;

namespace talemo::ui {
struct TextStyle;
}

namespace talemo::markdown {

// A piece of the preview: plain text, or characters drawn as a square picture of `edge`.
struct PreviewSpan {
    QString text;
    qreal edge = 0;
    std::shared_ptr<const InlinePicture> picture;  // none: plain text
    bool operator==(const PreviewSpan& o) const {
        return text == o.text && edge == o.edge && picture == o.picture;
    }
};

// The preview of `text`: flattened, mentions and channels named (unknown ones as `resolveMentionText`
// names them), emoji and custom emoji tokens as pictures of `emojiSize` (default: 1.25 times the style's
// size) found by `emojiCatalog` (an empty finder: all text). `ink` is the colour custom emoji are tinted
// in where they take the text's colour.
std::vector<PreviewSpan> previewSpans(const QString& text, const InlinePictureFinder& emojiCatalog,
                                      const NameLookup& channelName, const NameLookup& roleName,
                                      const ui::TextStyle& style, const QString& unknownChannel,
                                      std::optional<qreal> emojiSize, const NameLookup& userName,
                                      const QColor& ink = {});
// One line of plain text as written (nothing flattened or named: a name, a placeholder), its emoji and
// custom emoji tokens cut out as pictures as in previewSpans.
std::vector<PreviewSpan> pictureSpans(const QString& line, const InlinePictureFinder& emojiCatalog,
                                      const ui::TextStyle& style, std::optional<qreal> emojiSize,
                                      const QColor& ink = {});
// The spans' characters as written, joined.
QString previewPlainText(const std::vector<PreviewSpan>& spans);

// The spans set for QTextLayout: every picture's characters become as many no-break spaces, spaced to be
// as wide as the picture (the text keeps its length, so positions match the plain preview).
struct PicturedText {
    struct Picture {
        int start = 0;
        int length = 0;
        qreal edge = 0;
        std::shared_ptr<const InlinePicture> picture;
    };
    QString shown;
    QList<QTextLayout::FormatRange> formats;
    std::vector<Picture> pictures;
};
PicturedText picturedText(const std::vector<PreviewSpan>& spans, const QFont& font);
// Paints the pictures of a laid-out `layout` (set from `text`) drawn at `origin`, those that start before
// `end` only (the rest was cut by an ellipsis).
void paintPictures(QPainter& painter, const QTextLayout& layout, const PicturedText& text, QPointF origin,
                   int end = -1);

// The spans as one line of the style: its natural size, and painted into `box` in `ink`, cut with "…" when
// it is wider than the box.
QSizeF previewLineSize(const std::vector<PreviewSpan>& spans, const ui::TextStyle& style);
void paintPreviewLine(QPainter& painter, const QRectF& box, const std::vector<PreviewSpan>& spans,
                      const ui::TextStyle& style, const QColor& ink);

}  // namespace talemo::markdown
