#include "features/chat/list/rows/bubble_row_item.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "features/chat/list/rows/author_line.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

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

QString BubbleRowItem::authorName() const {
    return AuthorLine::nameOf(facts());
}

int BubbleRowItem::layout(int width) {
    if (width == width_) return height_;
    width_ = width;
    elements_.clear();
    blocks_.clear();
    const conversations::UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    feed_ = BubbleFeedLayout::build(spec_.voiceChat || env.feed.voiceChat, env.phone, !spec_.vault, width);
    mine_ = spec_.ownFeed || (env.myUserId && m.authorId == *env.myUserId);
    rightSide_ = mine_ && !feed_.wide;
    return layoutKind(width);
}

BubbleRowItem::RowFrame BubbleRowItem::startFrame(int width) {
    topGap_ = int(bubbleTopGap(spec_, msg(), env_->phone));
    RowFrame frame;
    frame.side = int(feed_.side);
    frame.left = frame.side + (env_->selecting ? 32 : 0);
    frame.right = width - frame.side;
    frame.room = std::max(0, frame.right - frame.left);
    return frame;
}

int BubbleRowItem::layoutFramed(int width) {
    RowFrame frame = startFrame(width);
    placeHoverRoom();
    measureFrame(frame);
    frame.block = layoutBlock(frame);
    layoutBelow(frame);
    placeFrame(frame);

    // Elements, outer to inner (elementAt takes the last that holds the point).
    addFrameElements();
    addKindElements();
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

void BubbleRowItem::layoutBelow(RowFrame& frame) {
    const conversations::UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    // Under the block: the not-sent line.
    if (frame.unsent) {
        frame.notSent = textSize(tr().t("message.notSent") + QStringLiteral(" · "), kNotSent);
        frame.retry = textSize(tr().t("message.retry"), kRetry);
        frame.lineHeight = 6 + std::max(frame.notSent.height(), frame.retry.height());
    }
    // Cards below the block, each 6 below the item above, on the block's side; they may take the row's
    // whole room.
    std::vector<CardCode> cardCodes;
    addCardCodes(cardCodes);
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
    if (paintBlock(p, state, k, t)) paintFrame(p, state, k, t);
}

void BubbleRowItem::paintFrame(QPainter& p, const ui::ItemState& state, const BubbleInks& k,
                               const ui::Tokens& t) const {
    if (!avatarRect_.isNull()) paintAvatar(p, avatarRect_, k);
    paintTimeLine(p, k, t);
    paintUnsent(p, k);
    if (!selectRect_.isNull()) paintSelectCircle(p, state.selected, k);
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

}  // namespace talemo::chat
