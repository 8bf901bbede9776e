#include "features/chat/list/rows/bubble_metrics.h"

#include <QDateTime>
#include <QRect>
#include <algorithm>
#include <cmath>

#include "core/i18n/number_text.h"
#include "features/conversations/data/message_kind.h"
#include "features/conversations/data/read_state.h"
#include "features/safes/sealed_upload.h"

namespace talemo::chat {

BubbleFeedLayout BubbleFeedLayout::build(bool voiceChat, bool phone, bool quick, double width) {
    BubbleFeedLayout l;
    l.width = width;
    l.side = voiceChat ? 12 : phone ? 10 : 32;
    l.content = std::max(0.0, width - 2 * l.side);
    if (phone) {
        l.cap = 0.8 * std::min(l.content, 760.0);
        l.mediaCap = std::min(l.cap, 240.0);
        l.phone = true;
        l.wide = false;
        l.quick = false;
    } else {
        l.cap = std::min(l.content, 496.0);
        l.mediaCap = std::min(l.content, 556.0);
        l.phone = false;
        l.wide = !voiceChat && width >= 1015;
        l.quick = quick;
    }
    return l;
}

double BubbleFeedLayout::roomFor(bool avatarColumn) const {
    return std::max(0.0, content - (avatarColumn ? kAvatarIndent : 0));
}

BubbleFeedLayout::Step BubbleFeedLayout::blockStepFor(bool avatarColumn, bool editable, double least,
                                                      std::optional<double> plain) const {
    if (phone) return {0, false};
    const double room = roomFor(avatarColumn);
    if (quick) {
        const double bar = editable ? 255 : 225;
        if (least <= room - bar) return {bar, true};
    }
    const double compact = plain ? *plain : editable ? 158 : 128;
    if (least <= room - compact) return {compact, false};
    return {0, false};
}

double BubbleFeedLayout::capFor(bool avatarColumn, bool media, bool editable) const {
    const double limit = media ? mediaCap : cap;
    if (phone) return limit;
    return std::min(limit, roomFor(avatarColumn) - gutterFor(avatarColumn, editable));
}

QString BubbleFeedLayout::toString() const {
    QString s = QStringLiteral("BubbleFeedLayout(%1: side %2, cap %3 / %4")
                    .arg(width)
                    .arg(side)
                    .arg(cap)
                    .arg(mediaCap);
    if (phone) s += QStringLiteral(", phone");
    if (wide) s += QStringLiteral(", wide");
    if (quick) s += QStringLiteral(", quick");
    return s + QStringLiteral(")");
}

BubbleCorners bubbleCorners(std::optional<BubbleGroup> group, bool rightSide) {
    const BubbleGroup g = group.value_or(BubbleGroup::single);
    // The corners on the bubble's own side: 6 where a neighbour of the group touches, 4 at the tail.
    double ownTop = 16, ownBottom = 4;
    switch (g) {
        case BubbleGroup::single:
            ownTop = 16, ownBottom = 4;
            break;
        case BubbleGroup::first:
            ownTop = 16, ownBottom = 6;
            break;
        case BubbleGroup::middle:
            ownTop = 6, ownBottom = 6;
            break;
        case BubbleGroup::last:
            ownTop = 6, ownBottom = 4;
            break;
    }
    if (rightSide) return {16, ownTop, 16, ownBottom};
    return {ownTop, 16, ownBottom, 16};
}

BubbleCorners bubbleInnerRadius(const BubbleCorners& o) {
    const auto in = [](double r) { return std::max(4.0, r - 3); };
    return {in(o.topLeft), in(o.topRight), in(o.bottomLeft), in(o.bottomRight)};
}

BubbleTicks bubbleTicksFor(const QString& messageId, bool mine, const std::optional<QString>& peerLastReadId,
                           bool ownFeed, conversations::MessageSendState sendState) {
    if (!mine) return BubbleTicks::none;
    if (sendState == conversations::MessageSendState::sending) return BubbleTicks::sending;
    if (sendState == conversations::MessageSendState::failed) return BubbleTicks::failed;
    if (ownFeed) return BubbleTicks::none;
    if (!peerLastReadId) return BubbleTicks::sent;
    const std::optional<int> order = conversations::decimalIdOrder(*peerLastReadId, messageId);
    // An id that is not a number (a pending "c:" id) has not been read.
    if (!order || *order < 0) return BubbleTicks::sent;
    return BubbleTicks::read;
}

MetaPlace metaPlaceFor(bool hasReactions, bool hasText, bool hasFiles, bool hasEmbeds, bool hasMedia) {
    if (hasReactions) return MetaPlace::reactions;
    if (hasText && !hasFiles && !hasEmbeds) return MetaPlace::text;
    if (!hasMedia || hasText || hasFiles || hasEmbeds)
        return hasFiles && !hasEmbeds ? MetaPlace::file : MetaPlace::line;
    return MetaPlace::media;
}

double bubbleTopGap(const MessageBubbleSpec& spec, const conversations::UiMessage& message, bool phone) {
    if (message.kind == conversations::message_kind::call) return (phone ? 4 : 6) + 3;
    if (spec.afterSeparator) return 3;
    if ((message.sticker() || message.isVideoNote()) && spec.continues) return 7;
    if (spec.group == BubbleGroup::middle || spec.group == BubbleGroup::last) return 3;
    return 11;
}

bool hasAvatarColumn(const MessageBubbleSpec& spec, bool mine, bool wide) {
    if (wide) return true;
    if (!spec.channel || spec.voiceChat) return false;
    return !mine;
}

QString formatBubbleFileSize(std::int64_t bytes, const QString& locale) {
    const bool ru = locale == QStringLiteral("ru");
    if (bytes < 1024) return QString::number(bytes) + (ru ? QStringLiteral(" Б") : QStringLiteral(" B"));
    double v = double(bytes) / 1024;
    int unit = 0;
    while (v >= 1024 && unit < 2) {
        v /= 1024;
        ++unit;
    }
    const QString number = i18n::decimalText(QString::number(v, 'f', v >= 100 ? 0 : 1), locale);
    static const char* const en[] = {"KB", "MB", "GB"};
    static const char* const rus[] = {"КБ", "МБ", "ГБ"};
    return number + QLatin1Char(' ') + QString::fromUtf8(ru ? rus[unit] : en[unit]);
}

QString bubbleTimeText(const QString& isoTime) {
    if (isoTime.isEmpty()) return {};
    QDateTime at = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(isoTime, Qt::ISODate);
    if (!at.isValid()) return {};
    return at.toLocalTime().toString(QStringLiteral("HH:mm"));
}

CallEvent parseCallEvent(const QString& raw) {
    const QString text = raw.trimmed();
    if (text == QStringLiteral("missed")) return {CallEvent::missed, 0};
    if (text.startsWith(QStringLiteral("duration:"))) {
        bool ok = false;
        const qlonglong seconds = text.mid(9).toLongLong(&ok);
        if (ok) return {CallEvent::ended, seconds};
    }
    return {CallEvent::started, 0};
}

bool mentionsMe(const conversations::UiMessage& message, const std::optional<QString>& myUserId,
                const std::vector<QString>& myRoleIds, const std::optional<QString>& defaultRoleId) {
    if (!myUserId || !message.mentions) return false;
    const auto& users = message.mentions->users;
    if (std::find(users.begin(), users.end(), *myUserId) != users.end()) return true;
    const auto& roles = message.mentions->roles;
    if (roles.empty()) return false;
    for (const QString& role : roles) {
        if (defaultRoleId && role == *defaultRoleId) return true;
        if (std::find(myRoleIds.begin(), myRoleIds.end(), role) != myRoleIds.end()) return true;
    }
    return false;
}

bool isViewableMedia(const contracts::AttachmentPayload& a) {
    if (a.withheld) return false;
    if (a.sealed) return safes::isSafeInlineImage(a.type) || safes::isSafeInlineVideo(a.type);
    return a.type.startsWith(QStringLiteral("image/")) || a.type.startsWith(QStringLiteral("video/"));
}

namespace {

double relativeLuminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blendOver(const QColor& top, const QColor& ground) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)),
                            float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

}  // namespace

QColor peerBubbleSelection(const QColor& accent, const QColor& peerFill, const QColor& textInk,
                           const QColor& fallback) {
    std::optional<QColor> firstReadable;
    for (int n = 35; n >= 15; --n) {
        QColor candidate = accent;
        candidate.setAlphaF(float(accent.alphaF() * n / 100.0));
        const QColor blended = blendOver(candidate, peerFill);
        if (contrastRatio(textInk, blended) < 4.5) continue;
        if (!firstReadable) firstReadable = candidate;
        if (contrastRatio(blended, peerFill) >= 1.15) return candidate;
    }
    return firstReadable.value_or(fallback);
}

BubbleColumnPlaced layoutBubbleColumn(const std::vector<BubbleColumnChild>& children, int maxWidth) {
    const int w = std::max(0, maxWidth);
    std::vector<QSize> sizes(children.size());
    int a = 0;
    bool hasMedia = false, hasText = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i].media) continue;
        sizes[i] = children[i].measure(w);
        a = std::max(a, sizes[i].width());
        hasMedia = true;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i].text || children[i].media) continue;
        sizes[i] = children[i].measure(w);
        a = std::max(a, sizes[i].width());
        hasText = true;
    }
    if (hasMedia && hasText) a = std::max(a, std::min(200, w));
    const int fit = hasMedia ? std::min(std::max(a, 200), w) : w;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].media || children[i].text) continue;
        sizes[i] = children[i].measure(fit);
        a = std::max(a, sizes[i].width());
    }
    BubbleColumnPlaced out;
    out.width = std::min(a, w);
    int y = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        QSize size = sizes[i];
        if (children[i].stretch && size.width() != out.width) {
            size = children[i].measure(out.width);
            size.setWidth(out.width);
        }
        const int x = children[i].media ? (out.width - size.width()) / 2 : 0;
        out.rects.emplace_back(x, y, size.width(), size.height());
        y += size.height();
    }
    out.height = y;
    return out;
}

}  // namespace talemo::chat
