#include "features/chat/list/rows/bubble_row_item.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "features/accounts/profile/pending_profile.h"
#include "features/accounts/profile/profile_links.h"
#include "features/calls/rooms/call_room_links.h"
#include "features/chat/list/rows/author_line.h"
#include "features/conversations/data/message_kind.h"
#include "features/invites/invite_links.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/markdown_view/message_code_block.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat::bubble_row {

namespace {

const ui::TextStyle kNotSent = ui::TextStyle::of(12).lines(1);
const ui::TextStyle kRetry = ui::TextStyle::of(12, 500).lines(1);

}  // namespace

BubbleRowItem::BubbleRowItem(MessageRow row, conversations::UiMessage message, MessageBubbleSpec spec,
                             std::shared_ptr<const MessageRowEnv> env)
    : row_(std::move(row)),
      message_(std::move(message)),
      spec_(std::move(spec)),
      env_(std::move(env)),
      tokens_(ui::Tokens::dark()) {}

BubbleRowItem::~BubbleRowItem() = default;

std::vector<ui::ListItem::Part> BubbleRowItem::parts() const {
    std::vector<Part> out;
    if (look_ != Look::card || blocks_.empty()) return out;
    for (const ui::RowBlock::Piece& piece : blocks_.front().block->parts())
        out.push_back({piece.key, piece.rect.translated(blocks_.front().rect.topLeft()), piece.text});
    return out;
}

const std::pair<QString, QString>& BubbleRowItem::fileLabel(std::size_t index) const {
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

QString BubbleRowItem::authorName() const {
    return AuthorLine::nameOf(facts());
}

std::optional<double> BubbleRowItem::uploadProgress(const QString& fileKey) const {
    if (failed() || !env_->uploadProgressOf) return std::nullopt;
    return env_->uploadProgressOf(fileKey);
}

MetaLine BubbleRowItem::makeMeta(std::optional<QColor> tint, bool withAuthor) const {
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

int BubbleRowItem::layout(int width) {
    if (width == width_) return height_;
    width_ = width;
    reply_.forget();
    elements_.clear();
    blocks_.clear();
    chipRects_.clear();
    const conversations::UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    feed_ = BubbleFeedLayout::build(spec_.voiceChat || env.feed.voiceChat, env.phone, !spec_.vault, width);
    mine_ = spec_.ownFeed || (env.myUserId && m.authorId == *env.myUserId);
    rightSide_ = mine_ && !feed_.wide;

    // Control cards: the card view alone.
    if (m.kind == conversations::message_kind::card && m.card()) return layoutCard(width);

    topGap_ = int(bubbleTopGap(spec_, m, env.phone));
    RowFrame frame;
    frame.side = int(feed_.side);
    frame.left = frame.side + (env.selecting ? 32 : 0);
    frame.right = width - frame.side;
    frame.room = std::max(0, frame.right - frame.left);
    if (m.kind == conversations::message_kind::call) return layoutCall(frame);

    placeHoverRoom();
    measureFrame(frame);
    frame.block = layoutBlock(frame);
    layoutBelow(frame);
    placeFrame(frame);

    // Elements, outer to inner (elementAt takes the last that holds the point).
    addFrameElements();
    for (const Child& c : children_) addChildElements(c);
    addMetaElements();
    for (const PlacedBlock& b : blocks_) {
        const PlaceholderBlock::Kind kind = b.block->kind();
        if (look_ == Look::bubble &&
            (kind == PlaceholderBlock::Kind::contactCard || kind == PlaceholderBlock::Kind::inviteCard ||
             kind == PlaceholderBlock::Kind::callRoomCard))
            add(b.block->key(), b.rect);
    }
    if (frame.unsent) {
        add(QStringLiteral("bubble-unsent:") + row_.key, badgeRect_);
        add(QStringLiteral("unsent-glyph"),
            QRect(badgeRect_.center().x() - 9, badgeRect_.center().y() - 9, 20, 20));
        add(QStringLiteral("unsent-line:") + row_.key, lineRect_);
        add(QStringLiteral("unsent-retry:") + row_.key, retryRect_);
    }
    height_ = topGap_ + frame.unitHeight;
    // The highlight ring stands 2 px outside the bubble: the row keeps that room below a bubble that ends it
    // (above it, the top gap is at least 3).
    if (ring_) height_ = std::max(height_, bubbleRect_.bottom() + 1 + kRingSpread);
    return height_;
}

int BubbleRowItem::layoutCard(int width) {
    const conversations::UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    look_ = Look::card;
    topGap_ = 8;
    auto block = makeRowBlock({.kind = PlaceholderBlock::Kind::controlCard,
                               .key = QStringLiteral("bubble-card:") + m.id,
                               .messageId = m.id,
                               .conversationId = m.conversationId,
                               .phone = env.phone,
                               .card = m.card().shared(),
                               .pinned = m.pinned,
                               .states = env.blockStates});
    const QSize s = block->sizeFor(std::max(0, width - 28));
    bubbleRect_ = QRect(14, 8, s.width(), s.height());
    blocks_.push_back({block, bubbleRect_});
    add(QStringLiteral("bubble-card:") + m.id, bubbleRect_);
    // The card's painted pieces are found by their keys, as a row widget's would be.
    for (const ui::RowBlock::Piece& piece : block->parts())
        add(piece.key, piece.rect.translated(bubbleRect_.topLeft()));
    height_ = 8 + s.height() + 4;
    return height_;
}

int BubbleRowItem::layoutCall(const RowFrame& frame) {
    look_ = Look::call;
    const QSize s = call_.layout(facts(), frame.room);
    bubbleRect_ = QRect(frame.left + (frame.room - s.width()) / 2, topGap_, s.width(), s.height());
    call_.addElements(elements_, bubbleRect_);
    height_ = topGap_ + s.height() + (env_->phone ? 4 : 6);
    return height_;
}

void BubbleRowItem::placeHoverRoom() {
    const conversations::UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    band_ = spec_.channel && mentionsMe(m, env.myUserId, env.myRoleIds, env.defaultRoleId);
    ring_ = spec_.highlighted ||
            (!spec_.channel && mentionsMe(m, env.myUserId, env.myRoleIds, env.defaultRoleId));
    avatarColumn_ = hasAvatarColumn(spec_, mine_, feed_.wide);
    const bool plain = !m.sticker() && !m.isVideoNote();
    if (!sent()) {
        gutter_ = 0, quickRoom_ = false;
    } else if (!env.phone) {
        const auto step = plain             ? feed_.barStepFor(avatarColumn_, mine_)
                          : m.isVideoNote() ? feed_.noteStepFor(avatarColumn_)
                                            : feed_.blockStepFor(avatarColumn_, mine_);
        gutter_ = step.gutter;
        quickRoom_ = step.quickRoom && !spec_.vault;
    }
}

void BubbleRowItem::measureFrame(RowFrame& frame) const {
    const conversations::UiMessage& m = msg();
    frame.indent = avatarColumn_ ? int(kAvatarIndent) : 0;
    const bool hasMedia =
        !m.sticker() && std::any_of(m.attachments.begin(), m.attachments.end(),
                                    [](const contracts::AttachmentPayload& a) { return isViewableMedia(a); });
    int maxWidth = 0;
    if (m.isVideoNote())
        maxWidth = int(feed_.roomFor(avatarColumn_) - feed_.noteStepFor(avatarColumn_).gutter);
    else
        maxWidth = int(feed_.capFor(avatarColumn_, hasMedia, mine_));
    frame.maxWidth = std::max(0, std::min(maxWidth, frame.room - frame.indent));
    frame.unsent = failed() && m.clientId();
    frame.badge = frame.unsent ? 28 : 0;
}

QSize BubbleRowItem::layoutBlock(const RowFrame& frame) {
    const conversations::UiMessage& m = msg();
    const int blockMax = std::max(0, frame.maxWidth - frame.badge);
    const std::optional<QString> contactId =
        accounts::contactOnlyId(m.content, bool(m.sticker()), !m.attachments.empty(), bool(m.replyTo()));
    meta_ = MetaLine();
    hasMeta_ = false;
    if (m.kind == conversations::message_kind::notice) {
        look_ = Look::notice;
        return notice_.layout(facts(), frame.room - frame.indent);
    }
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

void BubbleRowItem::layoutBelow(RowFrame& frame) {
    const conversations::UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    // Under the block: the not-sent line.
    if (frame.unsent) {
        frame.notSent = textSize(tr().t("message.notSent") + QStringLiteral(" · "), kNotSent);
        frame.retry = textSize(tr().t("message.retry"), kRetry);
        frame.lineHeight = 6 + std::max(frame.notSent.height(), frame.retry.height());
    }
    // Cards below the block: the GIF's catalog card, then one invite card per invite link, one call-room
    // card per call-room link and one contact card per profile link (unless the message is only that
    // link), each 6 below the item above, on the block's side; they may take the row's whole room.
    std::vector<std::pair<PlaceholderBlock::Kind, QString>> cardCodes;
    if (look_ != Look::notice && look_ != Look::contact && env_->gifCards.contains(m.id) && sent())
        cardCodes.emplace_back(PlaceholderBlock::Kind::gifCard, m.id);
    if (look_ == Look::bubble && !m.sticker()) {
        for (const QString& code : invites::inviteCodesIn(m.content))
            cardCodes.emplace_back(PlaceholderBlock::Kind::inviteCard, code);
        for (const QString& code : calls::callRoomCodesIn(m.content))
            cardCodes.emplace_back(PlaceholderBlock::Kind::callRoomCard, code);
        for (const QString& id : accounts::profileIdsIn(m.content))
            cardCodes.emplace_back(PlaceholderBlock::Kind::contactCard, id);
    }
    const int cardRoom = env.phone ? frame.maxWidth : std::max(0, frame.room - frame.indent);
    const int cardWidth = std::min(cardRoom, env.phone ? 300 : 380);
    const int gifCardWidth = std::min(cardRoom, 380);  // the GIF's catalog card, on the phone as well
    frame.withLine = std::max(frame.block.height(), frame.unsent ? 32 : 0) + frame.lineHeight;
    int cardsHeight = 0;
    for (const auto& [kind, code] : cardCodes) {
        const QString prefix = kind == PlaceholderBlock::Kind::inviteCard ? QStringLiteral("invite-card:")
                               : kind == PlaceholderBlock::Kind::callRoomCard
                                   ? QStringLiteral("call-room-card:")
                               : kind == PlaceholderBlock::Kind::gifCard ? QStringLiteral("gif-card-block:")
                                                                         : QStringLiteral("contact-card:");
        const int width = kind == PlaceholderBlock::Kind::gifCard ? gifCardWidth : cardWidth;
        frame.cards.emplace_back(makeRowBlock({.kind = kind,
                                               .key = prefix + code,
                                               .messageId = m.id,
                                               .conversationId = m.conversationId,
                                               .mine = mine_,
                                               .code = code,
                                               .phone = env.phone}),
                                 width);
        cardsHeight += 6 + frame.cards.back().first->sizeFor(width).height();
    }
    frame.unitHeight = frame.withLine + cardsHeight;
}

void BubbleRowItem::placeFrame(const RowFrame& frame) {
    const int blockHeight = frame.block.height();
    const int unitWidth = frame.block.width() + frame.badge;
    const int x0 = rightSide_ ? frame.right - unitWidth : frame.left + frame.indent;
    const int blockX = rightSide_ ? x0 + frame.badge : x0;
    bubbleRect_ = QRect(blockX, topGap_, frame.block.width(), blockHeight);
    columnOrigin_ = bubbleRect_.topLeft();
    contentRect_ = QRect(frame.left, topGap_, frame.room, frame.unitHeight);
    if (frame.unsent) {
        badgeRect_ =
            QRect(rightSide_ ? x0 : bubbleRect_.right() + 1, topGap_ + (blockHeight - 32) / 2, 28, 32);
        const int ly = topGap_ + std::max(blockHeight, 32) + 6;
        const int lineW = frame.notSent.width() + frame.retry.width();
        const int lx = rightSide_ ? frame.right - lineW : x0;
        lineRect_ = QRect(lx, ly, lineW, frame.lineHeight - 6);
        retryRect_ = QRect(lx + frame.notSent.width(), ly, frame.retry.width(), frame.lineHeight - 6);
    } else {
        badgeRect_ = lineRect_ = retryRect_ = QRect();
    }
    int y = topGap_ + frame.withLine;
    for (const auto& [card, width] : frame.cards) {
        const QSize size = card->sizeFor(width);
        const int x = rightSide_ ? frame.right - size.width() : frame.left + frame.indent;
        blocks_.push_back({card, QRect(QPoint(x, y + 6), size)});
        y += 6 + size.height();
    }
    if (avatarColumn_ && spec_.endsRun)
        avatarRect_ = QRect(frame.left, topGap_ + frame.unitHeight - 36, 36, 36);
    else
        avatarRect_ = QRect();
    selectRect_ = env_->selecting && sent() ? QRect(frame.side, topGap_ + (frame.unitHeight - 22) / 2, 22, 22)
                                            : QRect();
}

void BubbleRowItem::addFrameElements() {
    const conversations::UiMessage& m = msg();
    if (band_) add(QStringLiteral("bubble-mention-band"), contentRect_);
    if (!avatarRect_.isNull()) {
        add(QStringLiteral("bubble-avatar:") + row_.key, avatarRect_);
        if (m.controlName()) add(QStringLiteral("message-control:") + m.id, avatarRect_);
    }
    if (!selectRect_.isNull()) add(QStringLiteral("select-circle:") + m.id, selectRect_);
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
        case Look::notice:
            notice_.addElements(elements_, bubbleRect_, facts());
            break;
        case Look::contact:
            blocks_.back().rect.moveTopLeft(bubbleRect_.topLeft());
            add(blocks_.back().block->key(), blocks_.back().rect);
            break;
        default:
            break;
    }
}

void BubbleRowItem::addMetaElements() {
    if (!hasMeta_ || metaRect_.isNull()) return;
    add(QStringLiteral("bubble-meta:") + row_.key, metaRect_);
    if (meta_.hasTick())
        add(QStringLiteral("bubble-tick:") + tickName(meta_.ticks),
            QRect(metaRect_.right() - 14 - (look_ == Look::bubble && place_ != MetaPlace::media ? 0 : 7) + 1,
                  metaRect_.center().y() - 6, 14, 14));
}

void BubbleRowItem::paintAvatar(QPainter& p, const QRect& box, const BubbleInks& k) const {
    const conversations::UiMessage& m = msg();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(box));
    if (m.controlName()) {
        p.fillPath(circle, k.faint);
        ui::paintAppIcon(p, box, ui::AppIconName::terminalWindow, 18, k.text);
    } else if (m.authorDeleted) {
        p.fillPath(circle, k.faint);
        ui::paintAvatarInitials(p, box, QStringLiteral("?"), k.faint, k.muted);
    } else if (m.authorSystem) {
        // The service writes under the application's mark, as in its chat's list row and header.
        ui::ServiceChatAvatar::paint(p, QRectF(box), tokens_);
    } else {
        const QString seed = m.webhookName() ? m.webhookId().value_or(m.authorId) : m.authorId;
        p.setClipPath(circle);
        // A webhook's avatar has no picture; a person's shows theirs once it is loaded, letters until then.
        QImage picture;
        if (!m.webhookName() && !m.authorSystem && m.authorAvatarId && !m.authorAvatarId->isEmpty() &&
            env_->avatarPictureOf) {
            const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            picture = env_->avatarPictureOf(*m.authorAvatarId, int(std::ceil(box.width() * ratio)));
        }
        if (!picture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(box), picture);
        } else {
            const ui::AvatarColors colors = ui::avatarColorsFor(seed);
            if (!initials_) initials_ = ui::Avatar::fallbackText(authorName(), 2);
            ui::paintAvatarInitials(p, box, *initials_, colors.bg, colors.fg);
        }
    }
    p.restore();
}

void BubbleRowItem::paintUnsent(QPainter& p, const BubbleInks& k) const {
    if (badgeRect_.isNull()) return;
    ui::paintAppIcon(p, QRectF(badgeRect_), ui::AppIconName::warningCircleFill, 20, k.danger);
    const QString notSent = tr().t("message.notSent");
    const QString dot = QStringLiteral(" · ");
    const int w1 = textSize(notSent, kNotSent).width();
    ui::paintText(p, QRectF(lineRect_.left(), lineRect_.top(), w1 + 1, lineRect_.height()), notSent, kNotSent,
                  k.danger);
    ui::paintText(p,
                  QRectF(lineRect_.left() + w1, lineRect_.top(),
                         retryRect_.left() - lineRect_.left() - w1 + 1, lineRect_.height()),
                  dot, kNotSent, k.muted);
    ui::paintText(p, QRectF(retryRect_).adjusted(0, 0, 1, 0), tr().t("message.retry"), kRetry, k.link);
}

void BubbleRowItem::paint(QPainter& p, const QRect& rect, const ui::ItemState& state, const ui::Tokens& t) {
    paintHovered_ = state.hovered;
    if (!(t == tokens_)) {
        // Colours changed: the text keeps its size, only its inks change.
        tokens_ = t;
        const int w = width_;
        width_ = -1;
        layout(w);
    }
    const BubbleInks k = BubbleInks::of(t);
    if (env_->selecting && state.selected) p.fillRect(rect, ui::tint(k.accent, 0.08));
    if (band_) {
        p.fillRect(contentRect_, ui::tint(k.accent, 0.08));
        p.fillRect(QRect(contentRect_.left(), contentRect_.top(), 2, contentRect_.height()), k.accent);
    }
    switch (look_) {
        case Look::card:
        case Look::contact:
            for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
            return;
        case Look::call:
            call_.paint(p, bubbleRect_, k);
            return;
        case Look::notice: {
            const RowFacts f = facts();
            notice_.paint(p, bubbleRect_, elementRect(QStringLiteral("service-notice-not-me:") + msg().id), f,
                          k);
            break;
        }
        case Look::bubble:
            paintBubble(p, k, t);
            break;
        case Look::sticker:
        case Look::videoNote:
            if (look_ == Look::sticker && menuOpen_) paintStickerBox(p, k);
            for (const Child& c : children_) paintChild(p, c, columnOrigin_, k, t);
            for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
            break;
    }
    paintFrame(p, state, k, t);
}

void BubbleRowItem::paintFrame(QPainter& p, const ui::ItemState& state, const BubbleInks& k,
                               const ui::Tokens& t) const {
    if (!avatarRect_.isNull()) paintAvatar(p, avatarRect_, k);
    if (hasMeta_ && !metaRect_.isNull()) paintMetaBox(p, k, t);
    paintUnsent(p, k);
    if (!selectRect_.isNull()) paintSelectCircle(p, state.selected, k);
}

void BubbleRowItem::paintStickerBox(QPainter& p, const BubbleInks& k) const {
    // The sticker's box lights while its menu is open.
    for (const Child& c : children_) {
        if (c.kind != Child::mediaTile) continue;
        const QRectF box = QRectF(c.rect.translated(columnOrigin_));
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

void BubbleRowItem::paintMetaBox(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const {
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

void BubbleRowItem::paintSelectCircle(QPainter& p, bool selected, const BubbleInks& k) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF c(selectRect_);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(k.accent);
        p.drawEllipse(c);
        p.restore();
        ui::paintAppIcon(p, c, ui::AppIconName::check, 14, Qt::white);
    } else {
        p.setPen(QPen(k.muted, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c.adjusted(0.75, 0.75, -0.75, -0.75));
        p.restore();
    }
}

}  // namespace talemo::chat::bubble_row
