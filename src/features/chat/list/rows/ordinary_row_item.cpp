#include "features/chat/list/rows/ordinary_row_item.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "features/accounts/profile/pending_profile.h"
#include "features/accounts/profile/profile_links.h"
#include "features/calls/rooms/call_room_links.h"
#include "features/invites/invite_links.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

OrdinaryRowItem::OrdinaryRowItem(MessageRow row, conversations::UiMessage message, MessageBubbleSpec spec,
                                 std::shared_ptr<const MessageRowEnv> env)
    : BubbleRowItem(std::move(row), std::move(message), std::move(spec), std::move(env)) {}

OrdinaryRowItem::~OrdinaryRowItem() = default;

const std::pair<QString, QString>& OrdinaryRowItem::fileLabel(std::size_t index) const {
    if (fileLabels_.size() != message_.attachments.size() || fileLabelsLanguage_ != env_->language) {
        fileLabels_.assign(message_.attachments.size(), {});
        fileLabelsLanguage_ = env_->language;
    }
    auto& label = fileLabels_[index];
    if (label.first.isNull() && label.second.isNull()) {
        const auto& a = message_.attachments[index];
        label = {a.filename, formatBubbleFileSize(a.size, env_->language)};
    }
    return label;
}

std::optional<double> OrdinaryRowItem::uploadProgress(const QString& fileKey) const {
    if (failed() || !env_->uploadProgressOf) return std::nullopt;
    return env_->uploadProgressOf(fileKey);
}

MetaLine OrdinaryRowItem::makeMeta(std::optional<QColor> tint, bool withAuthor) const {
    MetaLine m;
    m.time = bubbleTimeText(msg().createdAt);
    m.ticks = bubbleTicksFor(msg().id, mine_, spec_.peerLastReadId, spec_.ownFeed, msg().sendState);
    m.tint = tint;
    if (msg().editedAt) m.edited = tr().t("message.editedShort");
    QStringList parts;
    if (withAuthor && !mine_) parts << authorName();
    if (!m.edited.isEmpty()) parts << m.edited;
    parts << m.time;
    switch (m.ticks) {
        case BubbleTicks::sending:
            parts << tr().t("message.status.sending");
            break;
        case BubbleTicks::sent:
            parts << tr().t("message.status.sent");
            break;
        case BubbleTicks::read:
            parts << tr().t("message.status.read");
            break;
        case BubbleTicks::failed:
            parts << tr().t("message.notSent");
            break;
        case BubbleTicks::none:
            break;
    }
    m.label = parts.join(QStringLiteral(", "));
    m.measure();
    return m;
}

QSize OrdinaryRowItem::layoutBlock(const RowFrame& frame) {
    const conversations::UiMessage& m = msg();
    reply_.forget();
    chipRects_.clear();
    const int blockMax = std::max(0, frame.maxWidth - frame.badge);
    const std::optional<QString> contactId =
        accounts::contactOnlyId(m.content, bool(m.sticker()), !m.attachments.empty(), bool(m.replyTo()));
    meta_ = MetaLine();
    hasMeta_ = false;
    if (m.sticker() || m.isVideoNote()) {
        look_ = m.sticker() ? Look::sticker : Look::videoNote;
        return layoutStickerOrNote(blockMax);
    }
    if (contactId) {
        look_ = Look::contact;
        return layoutContact(contactId, blockMax);
    }
    look_ = Look::bubble;
    return layoutBubble(blockMax);
}

void OrdinaryRowItem::addCardCodes(std::vector<CardCode>& codes) const {
    const conversations::UiMessage& m = msg();
    if (look_ != Look::contact && env_->gifCards.contains(m.id) && sent())
        codes.emplace_back(PlaceholderBlock::Kind::gifCard, m.id);
    if (look_ == Look::bubble && !m.sticker()) {
        for (const QString& code : invites::inviteCodesIn(m.content))
            codes.emplace_back(PlaceholderBlock::Kind::inviteCard, code);
        for (const QString& code : calls::callRoomCodesIn(m.content))
            codes.emplace_back(PlaceholderBlock::Kind::callRoomCard, code);
        for (const QString& id : accounts::profileIdsIn(m.content))
            codes.emplace_back(PlaceholderBlock::Kind::contactCard, id);
    }
}

void OrdinaryRowItem::addKindElements() {
    switch (look_) {
        case Look::bubble:
            add(QStringLiteral("bubble:") + row_.key, bubbleRect_);
            if (env_->fades) env_->fades->note(row_.key, bubbleLook());
            break;
        case Look::sticker:
            add(QStringLiteral("bubble-sticker:") + row_.key, bubbleRect_);
            break;
        case Look::videoNote:
            add(QStringLiteral("bubble-note:") + row_.key, bubbleRect_);
            break;
        case Look::contact:
            blocks_.back().rect.moveTopLeft(bubbleRect_.topLeft());
            add(blocks_.back().block->key(), blocks_.back().rect);
            break;
    }
    for (const Child& c : children_) addChildElements(c);
    addMetaElements();
    for (const PlacedBlock& b : blocks_) {
        const PlaceholderBlock::Kind kind = b.block->kind();
        if (look_ == Look::bubble &&
            (kind == PlaceholderBlock::Kind::contactCard || kind == PlaceholderBlock::Kind::inviteCard ||
             kind == PlaceholderBlock::Kind::callRoomCard))
            add(b.block->key(), b.rect);
    }
}

void OrdinaryRowItem::addMetaElements() {
    if (!hasMeta_ || metaRect_.isNull()) return;
    add(QStringLiteral("bubble-meta:") + row_.key, metaRect_);
    if (meta_.hasTick())
        add(QStringLiteral("bubble-tick:") + tickName(meta_.ticks),
            QRect(metaRect_.right() - 14 - (look_ == Look::bubble && place_ != MetaPlace::media ? 0 : 7) + 1,
                  metaRect_.center().y() - 6, 14, 14));
}

std::optional<MessageListItem::HoverZone> OrdinaryRowItem::hoverZone() const {
    if (width_ < 0 || bubbleRect_.isNull()) return std::nullopt;
    // Messages on the right side of the feed keep the bar's strip on their left.
    return HoverZone{bubbleRect_, rightSide_};
}

bool OrdinaryRowItem::paintBlock(QPainter& p, const ui::ItemState& state, const BubbleInks& k,
                                 const ui::Tokens& t) {
    paintHovered_ = state.hovered;
    switch (look_) {
        case Look::contact:
            for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
            return false;
        case Look::bubble:
            paintBubble(p, k, t);
            break;
        case Look::sticker:
        case Look::videoNote:
            if (look_ == Look::sticker && menuOpen_) paintStickerBox(p, k);
            for (const Child& c : children_) paintChild(p, c, columnOrigin(), k, t);
            for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
            break;
    }
    return true;
}

void OrdinaryRowItem::paintStickerBox(QPainter& p, const BubbleInks& k) const {
    // The sticker's box lights while its menu is open.
    for (const Child& c : children_) {
        if (c.kind != Child::mediaTile) continue;
        const QRectF box = QRectF(c.rect.translated(columnOrigin()));
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outer;
        outer.addRoundedRect(box.adjusted(-1, -1, 1, 1), 17, 17);
        QPainterPath inner;
        inner.addRoundedRect(box, 16, 16);
        p.fillPath(outer.subtracted(inner), ui::tint(k.accent, 0.35));
        p.fillPath(inner, ui::tint(k.accent, 0.08));
        p.restore();
    }
}

void OrdinaryRowItem::paintTimeLine(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const {
    if (!hasMeta_ || metaRect_.isNull()) return;
    const bool boxed = (look_ == Look::bubble && place_ == MetaPlace::media) || look_ == Look::sticker ||
                       look_ == Look::videoNote;
    if (!boxed) {
        meta_.paint(p, metaRect_.topLeft(), k, mine_);
        return;
    }
    // Over media the time sits on the scrim; over a sticker or a video note on the glass surface.
    ui::paintGlassSurface(p, QRectF(metaRect_), 10, look_ == Look::bubble ? k.scrim : k.glass);
    MetaLine m = meta_;
    if (look_ == Look::sticker) m.tint = k.muted;
    if (look_ == Look::videoNote) m.tint = t.step(400);
    m.paint(p, metaRect_.topLeft() + QPoint(8, 3), k, mine_);
}

}  // namespace talemo::chat
