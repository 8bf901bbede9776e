#pragma once

// The row of an ordinary message on the bubble frame: the bubble with its column of parts (AuthorLine,
// ReplyQuote, FileLine, ReactionChips, MetaLine, the media tiles, the text and the link previews), or in its
// stead the sticker or the video note with the lines above them, or the contact card of a message that is
// only a profile link. The column stacks its children (bubble_column.cpp); the presses and hits of its
// parts and its text are read in bubble_row_hits.cpp.

#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/chat/list/rows/bubble_row_item.h"
#include "features/chat/list/rows/meta_line.h"
#include "features/chat/list/rows/reply_quote.h"

namespace talemo::markdown {
class MarkdownLayout;
}

namespace talemo::chat {

// One child of the bubble column.
struct Child {
    enum Kind {
        author,
        forwarded,
        ai,
        reply,
        mediaTile,
        textBlock,
        unavailable,
        file,
        voice,
        metaRow,
        embed,
        reactions
    };
    Child(Kind k, QMargins m, int i = -1) : kind(k), insets(m), index(i) {}
    Kind kind;
    QMargins insets;
    int index = -1;  // attachment, file or embed index
    bool stretch = false, media = false, text = false;
    QRect rect;  // in column coordinates, insets included
    bool carriesMeta = false;
    std::shared_ptr<PlaceholderBlock> block;
};

class OrdinaryRowItem final : public BubbleRowItem {
public:
    OrdinaryRowItem(MessageRow row, conversations::UiMessage message, MessageBubbleSpec spec,
                    std::shared_ptr<const MessageRowEnv> env);
    ~OrdinaryRowItem() override;

    ui::ItemHit hitTest(QPoint local) const override;
    std::optional<RowAction> actionAt(QPoint local) const override;
    std::optional<HoverZone> hoverZone() const override;
    bool quickReactsAt(QPoint local) const override;
    bool textAt(QPoint local) const override;
    std::optional<QRect> textRect() const override;
    bool copyCode(int index) override;
    int textPositionAt(QPoint local) const override;
    QString readingText() const override;
    QString selectedText(int start, int end) const override;
    void setTextSelection(int start, int end) override {
        selStart_ = start;
        selEnd_ = end;
    }
    void setMenuOpen(bool open) override { menuOpen_ = open; }

private:
    int layoutKind(int width) override { return layoutFramed(width); }
    // The bubble, the sticker or video note, or the contact card.
    QSize layoutBlock(const RowFrame& frame) override;
    // The GIF's catalog card, then one invite card per invite link, one call-room card per call-room link
    // and one contact card per profile link (unless the message is only that link).
    void addCardCodes(std::vector<CardCode>& codes) const override;
    void addKindElements() override;
    bool paintBlock(QPainter& p, const ui::ItemState& state, const BubbleInks& k,
                    const ui::Tokens& t) override;
    void paintTimeLine(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const override;
    // The presses on the bubble's parts, the sticker and the media (the text's are actionAt's).
    std::optional<RowAction> pressOn(const QString& key) const override;
    std::optional<QString> textReading() const override;

    BubbleLook bubbleLook() const { return BubbleLook{mine_, failed(), ring_, corners_}; }
    QPoint columnOrigin() const { return bubbleRect_.topLeft(); }
    // A file attachment's name and size as painted, made at its first paint (a repaint builds no text).
    const std::pair<QString, QString>& fileLabel(std::size_t index) const;
    MetaLine makeMeta(std::optional<QColor> tint, bool withAuthor) const;
    // The upload's progress of a pending file, while the send has not failed (none: a running ring).
    std::optional<double> uploadProgress(const QString& fileKey) const;
    // The pointer is over this message: its code blocks show their copy buttons (the next paint of the
    // row clears them again when the pointer has left).
    void pointerOverCode() const;
    void addMetaElements();
    void paintStickerBox(QPainter& p, const BubbleInks& k) const;

    // ---- the bubble's column (bubble_column.cpp)
    QSize layoutBubble(int maxWidth);
    // The column's children from the top: the author, the marks, the quote and the media tiles.
    void addHeadChildren(bool showAuthor, bool fromAi, const std::vector<int>& media, bool mediaFirst,
                         bool metaOnMedia);
    // The text's child, made from `content` (the parsed text is kept across widths).
    void addTextChild(const QString& content);
    // The files, the time line's own row, the link previews and the reactions.
    void addTailChildren(bool hasText, const std::vector<int>& files);
    QSize layoutStickerOrNote(int blockMax);
    QSize layoutContact(const std::optional<QString>& contactId, int blockMax);
    QSize measureChild(Child& child, int maxWidth);
    QSize measureText(int inner);
    void addChildElements(const Child& child);
    void addBlockElements(const Child& child, const QRect& r, const QRect& inner);
    void placeBlockMeta(const Child& child, const QRect& br);
    void addTextElements(const QRect& inner);
    void paintChild(QPainter& p, const Child& c, QPoint origin, const BubbleInks& k,
                    const ui::Tokens& t) const;
    void paintBubble(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const;
    void paintOutline(QPainter& p, const QRectF& r, const QColor& normal) const;

    enum class Look { bubble, sticker, videoNote, contact } look_ = Look::bubble;
    mutable std::vector<std::pair<QString, QString>> fileLabels_;
    mutable QString fileLabelsLanguage_;
    ReplyQuote reply_;
    BubbleCorners corners_;
    std::vector<Child> children_;
    std::unique_ptr<markdown::MarkdownLayout> text_;
    bool paintHovered_ = false;  // the pointer is over the row (the last paint's state)
    int textLaidWidth_ = -1;
    qreal textTrailing_ = -1;
    QRgb textScheme_ = 0;
    QPoint textOrigin_;
    MetaLine meta_;
    bool hasMeta_ = false;
    MetaPlace place_ = MetaPlace::line;
    QRect metaRect_;
    std::vector<QRect> chipRects_;
    QString authorText_;
    int selStart_ = -1, selEnd_ = -1;
    bool menuOpen_ = false;
};

}  // namespace talemo::chat
