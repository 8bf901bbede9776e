#pragma once

// The text of one message as a painted layout: parsed in the message dialect and laid out as a column of
// blocks (paragraphs, headings, code blocks, quotes, lists, tables, rules) with QTextLayout. No widget: the
// message list lays it out for a width, paints it, hit-tests it and reads selections from it in reading
// order; MarkdownView wraps it where a screen needs a widget.

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/markdown_view/inline_pictures.h"
#include "shared/widgets/inline_selection.h"

class QPainter;

namespace talemo::ui {
struct Tokens;
}

namespace talemo::markdown {

class MessageCodeBlock;

struct MarkdownStyle {
    qreal fontSize = 15;
    qreal lineHeight = 1.38;
    std::optional<QColor> codeGround;    // default: the scheme's code ground
    std::optional<QColor> codeInk;       // default: the text colour
    std::optional<QColor> keyColumnInk;  // default: the scheme's secondary text
    std::optional<QColor> linkColor;     // default: the accent
    std::optional<QColor> mentionColor;  // default: the accent
    std::function<QColor(const QColor&)> roleInk;
    qreal blockPaddingTop = 0;
    qreal blockPaddingBottom = 0;
    bool collapseLongCode = true;
    // A text of one to three emoji (custom emoji included) and nothing else is one line of big emoji: 42
    // pixels for one, 32 for two or three.
    bool bigEmoji = true;
    // Inline code as a small rounded box inside the line (kept on one line) instead of text on a painted
    // ground that wraps with the paragraph.
    bool boxedInlineCode = false;
    // The phone layout: code blocks show their copy button always.
    bool phone = false;
    // The code blocks' texts ("copy", "message.code.expand", "message.code.collapse"); empty: English.
    QString codeCopyLabel;
    QString codeExpandLabel;
    QString codeCollapseLabel;
    std::optional<QColor> textColor;  // default: the scheme's text colour
    // What draws emoji and custom emoji as pictures; default: the installed finder; an empty function: none.
    std::optional<InlinePictureFinder> inlinePictures;

    // The message row's look: 15 px text with line height 1.38, no block padding, long code folds.
    static MarkdownStyle messageRow() { return {}; }
};

struct MarkdownRole {
    QString name;
    QString color;  // six or eight hex digits, "#" optional; empty: none
};

// Names for the ids that tokens carry, and who may be tapped.
struct MarkdownNames {
    QHash<QString, QString> userNames;
    QHash<QString, MarkdownRole> roles;
    QHash<QString, QString> channels;  // id -> name
    QSet<QString> deletedUserIds;
    QString unknownChannel = QStringLiteral("unknown");
    bool usersTappable = true;
    bool channelsTappable = true;
};

enum class MarkdownHitKind { none, text, link, user, channel, codeCopy, codeToggle, picture };

struct MarkdownHit {
    MarkdownHitKind kind = MarkdownHitKind::none;
    QString target;  // the href, the user or channel id, or a tappable picture's characters as written
    QRectF rect;     // the box of the link, mention, channel or picture under the point (layout coordinates)
    int position = -1;  // the reading-order text position under the point, when over text
    int codeBlock = -1;
};

// One selectable piece: its first box (layout coordinates) decides its place in reading order.
int byFirstBox(const QRectF& a, const QRectF& b);
// Copied text without the edge characters around inline code and inside channel links.
QString stripCodeEdges(const QString& text);

class MarkdownLayout {
public:
    MarkdownLayout(QString text, MarkdownStyle style, MarkdownNames names = {});
    ~MarkdownLayout();
    MarkdownLayout(const MarkdownLayout&) = delete;
    MarkdownLayout& operator=(const MarkdownLayout&) = delete;

    const QString& text() const { return text_; }
    // The text grows by `more` (a streamed answer): the next layout builds the longer text, parsed outside
    // the shared parse cache so a stream does not churn it. The chunks before the last blank line that
    // ends a chunk keep their parse and, at the same width, their layout: only the last chunk is built and
    // laid out again. The result equals a layout of the whole text.
    bool append(const QString& more);
    // Room kept at the end of the last line (the message row's floated time); a final block that is not a
    // paragraph gets a line of its own for it.
    void setTrailingSpace(qreal width);
    // Which code blocks (by index) start unfolded.
    void setCodeExpanded(std::function<bool(int index)> expanded);

    // Lays the text out for `width` (cached until the width, the trailing space or the scheme changes) and
    // gives the height.
    int layout(int width, const ui::Tokens& tokens);
    QSizeF size() const { return size_; }
    // Forgets the laid-out width (a code block folded or unfolded).
    void invalidate();

    // Paints at `origin` with the reading-order selection [selectionStart, selectionEnd), in `selection`
    // (none: the accent at 32 %).
    void paint(QPainter& painter, QPointF origin, const ui::Tokens& tokens, int selectionStart = -1,
               int selectionEnd = -1, std::optional<QColor> selection = std::nullopt) const;

    MarkdownHit hitTest(QPointF point) const;
    // The pictures a press may open (custom emoji), with their characters as written and their boxes
    // (layout coordinates), in reading order.
    struct PictureBox {
        QString text;
        QRectF rect;
    };
    std::vector<PictureBox> tappablePictures() const;
    // The reading-order text position nearest to the point.
    int positionAt(QPointF point) const;
    // The whole reading-order text, and the copied text of a range (edges stripped).
    const QString& readingText() const { return reading_; }
    QString selectedText(int start, int end) const;
    // The laid-out text as pieces for a selection across rows, moved by `origin`: one text piece a line
    // (with its character edges), a code block as one piece, and the breaks between blocks as glue; their
    // texts in order give readingText().
    std::vector<ui::SelectablePiece> selectionPieces(QPointF origin = {}) const;

    // The right edge and bottom of the last line of text (for the floated time).
    qreal lastLineRight() const { return lastLineRight_; }
    qreal lastLineBottom() const { return lastLineBottom_; }
    // The text is one line of big emoji (their edge, 0 when not).
    qreal bigEmojiEdge() const { return bigEmojiEdge_; }
    // The width the laid-out text takes (its widest line, or the full width for blocks that fill it).
    qreal contentWidth() const { return contentWidth_; }
    // The kept room did not fit after the last word and starts a line of its own.
    bool trailingOnOwnLine() const { return trailingOwnLine_; }

    // Code blocks, their rectangles, and what a press on one does.
    int codeBlockCount() const;
    MessageCodeBlock* codeBlock(int index) const;
    QRectF codeBlockRect(int index) const;

    struct Piece;
    struct Box;
    struct Placed;
    struct Stream;

private:
    void build(const ui::Tokens& tokens);
    // The streamed build: kept chunks stay, the rest is parsed and built; false: not for this text.
    bool buildStreamed(const ui::Tokens& tokens);
    qreal layBoxes(int width, const ui::Tokens& tokens);

    QString text_;
    MarkdownStyle style_;
    MarkdownNames names_;
    qreal trailing_ = 0;
    std::vector<std::unique_ptr<Piece>> pieces_;
    std::vector<Box> boxes_;
    std::vector<Placed> placed_;
    std::vector<int> order_;  // pieces in reading order
    std::vector<std::shared_ptr<MessageCodeBlock>> codeBlocks_;
    std::vector<QRectF> codeRects_;
    QString reading_;
    QSizeF size_;
    int width_ = -1;
    qreal laidTrailing_ = -1;
    QRgb builtFor_ = 0;
    bool built_ = false;
    bool streamed_ = false;
    qreal lastLineRight_ = 0;
    qreal lastLineBottom_ = 0;
    qreal contentWidth_ = 0;
    bool trailingOwnLine_ = false;
    qreal bigEmojiEdge_ = 0;
    std::function<bool(int)> codeExpanded_;
    std::unique_ptr<Stream> stream_;  // what a streamed text keeps between builds
};

}  // namespace talemo::markdown
