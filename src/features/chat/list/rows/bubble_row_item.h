#pragma once

// The painted item of one message row: the frame every message kind shares (the side, the avatar column,
// the selection circle, the not-sent line, the cards below the block, the time line and the keyed element
// rectangles) around the block of the message's kind. The kinds and the bubble's blocks are parts of their
// own: CallPill, LoginNotice, AuthorLine, ReplyQuote, FileLine, ReactionChips and MetaLine; the bubble's
// column (bubble_column.cpp) stacks its children, and the row's presses and hits are read in
// bubble_row_hits.cpp.

#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/chat/list/rows/bubble_metrics.h"
#include "features/chat/list/rows/bubble_row_style.h"
#include "features/chat/list/rows/call_pill.h"
#include "features/chat/list/rows/login_notice.h"
#include "features/chat/list/rows/message_row_item.h"
#include "features/chat/list/rows/meta_line.h"
#include "features/chat/list/rows/reply_quote.h"
#include "features/chat/list/rows/row_blocks.h"

class QPainter;

namespace talemo::markdown {
class MarkdownLayout;
}

namespace talemo::chat::bubble_row {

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

class BubbleRowItem final : public MessageListItem {
public:
    BubbleRowItem(MessageRow row, conversations::UiMessage message, MessageBubbleSpec spec,
                  std::shared_ptr<const MessageRowEnv> env);
    ~BubbleRowItem() override;

    int layout(int width) override;
    void forgetLayout() override { width_ = -1; }
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    ui::ItemHit hitTest(QPoint local) const override;
    QString accessibleName() const override;

    int blockCount() const override { return int(blocks_.size()); }
    const ui::RowBlock* block(int index) const override { return blocks_.at(std::size_t(index)).block.get(); }
    QRect blockRect(int index) const override { return blocks_.at(std::size_t(index)).rect; }

    QRect elementRect(const QString& key) const override {
        for (const Element& e : elements_)
            if (e.key == key) return e.rect;
        return {};
    }
    QString elementAt(QPoint local) const override {
        // The innermost element: the last one laid out that holds the point.
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            if (it->rect.contains(local)) return it->key;
        return {};
    }
    std::vector<QString> elementKeys() const override {
        std::vector<QString> keys;
        for (const Element& e : elements_) keys.push_back(e.key);
        return keys;
    }
    // A card row names the pieces its card paints (lamp, plates, pills, replies) with their texts.
    std::vector<Part> parts() const override;
    std::optional<RowAction> actionAt(QPoint local) const override;
    double hoverGutter() const override { return gutter_; }
    bool hoverQuickRoom() const override { return quickRoom_; }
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
    struct PlacedBlock {
        std::shared_ptr<PlaceholderBlock> block;
        QRect rect;
    };
    // What the layout of a message row (not a card, not a call) works out about its room, its block and
    // what stands under the block, from the row's sides inwards.
    struct RowFrame {
        int side = 0, left = 0, right = 0, room = 0;  // the feed's side margin and the row's room
        int indent = 0;                               // the avatar column's indent
        int maxWidth = 0;                             // the block and its not-sent badge
        bool unsent = false;                          // the not-sent badge and line show
        int badge = 0;
        QSize block;
        int lineHeight = 0;  // the not-sent line under the block
        QSize notSent, retry;
        std::vector<std::pair<std::shared_ptr<PlaceholderBlock>, int>> cards;  // each with its width
        int withLine = 0, unitHeight = 0;
    };

    const conversations::UiMessage& msg() const { return message_; }
    RowFacts facts() const { return {message_, *env_, tr()}; }
    // A file attachment's name and size as painted, made at its first paint (a repaint builds no text).
    const std::pair<QString, QString>& fileLabel(std::size_t index) const;
    const i18n::Translator& tr() const {
        return env_->tr.data() ? env_->tr : builtInTranslator(env_->language);
    }
    bool failed() const { return msg().sendState == conversations::MessageSendState::failed; }
    bool sent() const { return msg().sendState == conversations::MessageSendState::sent; }
    BubbleLook bubbleLook() const { return BubbleLook{mine_, failed(), ring_, corners_}; }
    QString authorName() const;
    MetaLine makeMeta(std::optional<QColor> tint, bool withAuthor) const;
    // The upload's progress of a pending file, while the send has not failed (none: a running ring).
    std::optional<double> uploadProgress(const QString& fileKey) const;
    // The pointer is over this message: its code blocks show their copy buttons (the next paint of the
    // row clears them again when the pointer has left).
    void pointerOverCode() const;

    void add(const QString& key, const QRect& rect) { elements_.push_back({key, rect}); }

    // ---- the frame (bubble_row_item.cpp)
    int layoutCard(int width);
    int layoutCall(const RowFrame& frame);
    // The mention band, the highlight ring, the avatar column and the hover bar's gutter.
    void placeHoverRoom();
    void measureFrame(RowFrame& frame) const;
    // The block of the message's kind: bubble, sticker, video note, service notice or contact card.
    QSize layoutBlock(const RowFrame& frame);
    // The not-sent line and the cards below the block.
    void layoutBelow(RowFrame& frame);
    void placeFrame(const RowFrame& frame);
    void addFrameElements();
    void addMetaElements();
    void paintFrame(QPainter& p, const ui::ItemState& state, const BubbleInks& k, const ui::Tokens& t) const;
    void paintStickerBox(QPainter& p, const BubbleInks& k) const;
    void paintMetaBox(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const;
    void paintSelectCircle(QPainter& p, bool selected, const BubbleInks& k) const;
    void paintAvatar(QPainter& p, const QRect& box, const BubbleInks& k) const;
    void paintUnsent(QPainter& p, const BubbleInks& k) const;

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

    MessageRow row_;
    conversations::UiMessage message_;
    mutable std::vector<std::pair<QString, QString>> fileLabels_;
    mutable QString fileLabelsLanguage_;
    MessageBubbleSpec spec_;
    std::shared_ptr<const MessageRowEnv> env_;
    ui::Tokens tokens_;
    mutable std::optional<QString> initials_;  // the avatar's letters, made on the first paint
    ReplyQuote reply_;

    // Layout results (item coordinates).
    enum class Look { bubble, sticker, videoNote, call, notice, card, contact } look_ = Look::bubble;
    int width_ = -1;
    int height_ = 0;
    BubbleFeedLayout feed_;
    bool mine_ = false, rightSide_ = false, avatarColumn_ = false, ring_ = false, band_ = false;
    double gutter_ = 0;
    bool quickRoom_ = false;
    int topGap_ = 11;
    QRect bubbleRect_;   // the bubble (or the block that stands in for it)
    QRect contentRect_;  // the padded content, the band's extent
    QRect avatarRect_;
    QRect selectRect_;
    QRect badgeRect_, lineRect_, retryRect_;
    QPoint columnOrigin_;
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
    std::vector<PlacedBlock> blocks_;
    QString authorText_;
    CallPill call_;
    LoginNotice notice_;
    Elements elements_;
    int selStart_ = -1, selEnd_ = -1;
    bool menuOpen_ = false;
};

}  // namespace talemo::chat::bubble_row
