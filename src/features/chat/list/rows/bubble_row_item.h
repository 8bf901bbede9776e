#pragma once

// The frame every message row shares, whatever the message's kind: the side, the avatar column, the
// mention band and highlight ring, the selection circle, the not-sent line, the cards below the block and
// the keyed element rectangles; the frame answers presses on its own elements only (the not-sent badge and
// retry, the avatar, the cards below the block). Each kind of message (message_kind.h) has an item class
// of its own on this frame that adds only what it draws and the presses on it (pressOn, hitTest):
// OrdinaryRowItem (the bubble with its parts, the sticker, the video note and the contact card),
// CallRowItem (the call pill), NoticeRowItem (the service notice) and CardRowItem (the control card).
// makeMessageRowItem picks the class by the message's kind.

#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/chat/list/rows/bubble_metrics.h"
#include "features/chat/list/rows/bubble_row_style.h"
#include "features/chat/list/rows/message_row_item.h"
#include "features/chat/list/rows/row_blocks.h"

class QPainter;

namespace talemo::chat {

class BubbleRowItem : public MessageListItem {
public:
    BubbleRowItem(MessageRow row, conversations::UiMessage message, MessageBubbleSpec spec,
                  std::shared_ptr<const MessageRowEnv> env);
    ~BubbleRowItem() override;

    int layout(int width) final;
    void forgetLayout() final { width_ = -1; }
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) final;
    // The frame's hit with the hand over the kind's pressed elements (pressOn).
    ui::ItemHit hitTest(QPoint local) const override;
    QString accessibleName() const override;

    int blockCount() const final { return int(blocks_.size()); }
    const ui::RowBlock* block(int index) const final { return blocks_.at(std::size_t(index)).block.get(); }
    QRect blockRect(int index) const final { return blocks_.at(std::size_t(index)).rect; }

    QRect elementRect(const QString& key) const final {
        for (const Element& e : elements_)
            if (e.key == key) return e.rect;
        return {};
    }
    QString elementAt(QPoint local) const final {
        // The innermost element: the last one laid out that holds the point.
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            if (it->rect.contains(local)) return it->key;
        return {};
    }
    std::vector<QString> elementKeys() const final {
        std::vector<QString> keys;
        for (const Element& e : elements_) keys.push_back(e.key);
        return keys;
    }
    std::optional<RowAction> actionAt(QPoint local) const override;
    double hoverGutter() const final { return gutter_; }
    bool hoverQuickRoom() const final { return quickRoom_; }
    // A row without text or reaction chips puts the quick reaction wherever it is double-clicked.
    bool quickReactsAt(QPoint) const override { return true; }

protected:
    struct PlacedBlock {
        std::shared_ptr<PlaceholderBlock> block;
        QRect rect;
    };
    // A card below the block: its kind and the code (or id) it shows.
    using CardCode = std::pair<PlaceholderBlock::Kind, QString>;
    // What the layout of a framed row (not a card, not a call) works out about its room, its block and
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
    const i18n::Translator& tr() const {
        return env_->tr.data() ? env_->tr : builtInTranslator(env_->language);
    }
    bool failed() const { return msg().sendState == conversations::MessageSendState::failed; }
    bool sent() const { return msg().sendState == conversations::MessageSendState::sent; }
    QString authorName() const;
    void add(const QString& key, const QRect& rect) { elements_.push_back({key, rect}); }

    // ---- what a kind adds to the frame
    // Lays the row out at `width` once the frame has read the feed and the side (layoutFramed for the
    // kinds that stand in the frame).
    virtual int layoutKind(int width) = 0;
    // The block of a framed row within the frame's room.
    virtual QSize layoutBlock(const RowFrame&) { return {}; }
    // The cards that stand below the block.
    virtual void addCardCodes(std::vector<CardCode>&) const {}
    // The block's elements, after the frame's own (band, avatar, selection circle) and before the
    // not-sent ones.
    virtual void addKindElements() {}
    // Paints the block; false when the frame's avatar, time line, not-sent line and circle do not show.
    virtual bool paintBlock(QPainter& p, const ui::ItemState& state, const BubbleInks& k,
                            const ui::Tokens& t) = 0;
    // Paints the block's time line (between the avatar and the not-sent line).
    virtual void paintTimeLine(QPainter&, const BubbleInks&, const ui::Tokens&) const {}
    // What a press on one of the kind's own elements (by key) does, after the frame's own elements; the
    // frame's hitTest shows the hand over such an element.
    virtual std::optional<RowAction> pressOn(const QString&) const { return std::nullopt; }
    // The reading of the message's text for its accessible name; none: the frame reads the content.
    virtual std::optional<QString> textReading() const { return std::nullopt; }

    // ---- the frame
    // The cursor and tooltip over the frame's own elements (the not-sent badge and retry, the avatar) and
    // the block under the point.
    ui::ItemHit frameHit(QPoint local) const;
    // The top gap and the frame's room at `width`.
    RowFrame startFrame(int width);
    // The frame's layout around the block of the kind: the hover room, the block, the not-sent line and
    // the cards below, and the elements.
    int layoutFramed(int width);

    MessageRow row_;
    conversations::UiMessage message_;
    MessageBubbleSpec spec_;
    std::shared_ptr<const MessageRowEnv> env_;
    ui::Tokens tokens_;

    // Layout results (item coordinates).
    int width_ = -1;
    int height_ = 0;
    BubbleFeedLayout feed_;
    bool mine_ = false, rightSide_ = false;
    bool ring_ = false;  // the highlight ring stands around the bubble
    int topGap_ = 11;
    QRect bubbleRect_;  // the bubble (or the block that stands in for it)
    std::vector<PlacedBlock> blocks_;
    Elements elements_;

private:
    // The mention band, the highlight ring, the avatar column and the hover bar's gutter.
    void placeHoverRoom();
    void measureFrame(RowFrame& frame) const;
    // The not-sent line and the cards below the block.
    void layoutBelow(RowFrame& frame);
    void placeFrame(const RowFrame& frame);
    void addFrameElements();
    void paintFrame(QPainter& p, const ui::ItemState& state, const BubbleInks& k, const ui::Tokens& t) const;
    void paintSelectCircle(QPainter& p, bool selected, const BubbleInks& k) const;
    void paintAvatar(QPainter& p, const QRect& box, const BubbleInks& k) const;
    void paintUnsent(QPainter& p, const BubbleInks& k) const;

    mutable std::optional<QString> initials_;  // the avatar's letters, made on the first paint
    bool avatarColumn_ = false, band_ = false;
    double gutter_ = 0;
    bool quickRoom_ = false;
    QRect contentRect_;  // the padded content, the band's extent
    QRect avatarRect_;
    QRect selectRect_;
    QRect badgeRect_, lineRect_, retryRect_;
};

}  // namespace talemo::chat
