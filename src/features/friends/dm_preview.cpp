#include "features/friends/dm_preview.h"

#include <QRegularExpression>

#include "core/dm_records/message_ids.h"
#include "features/conversations/data/message_kind.h"
#include "features/conversations/outbox/outbox_surfaces.h"

namespace talemo::friends {

namespace {

QString attachmentClass(const contracts::AttachmentPayload& attachment) {
    const QString type = attachment.type.toLower();
    if (type == u"image/gif" || attachment.gif) return QStringLiteral("gif");
    if (type.startsWith(u"image/")) return QStringLiteral("photo");
    if (type.startsWith(u"video/")) return QStringLiteral("video");
    if (type.startsWith(u"audio/")) return QStringLiteral("audio");
    return QStringLiteral("file");
}

}  // namespace

// A call record's text is "missed" or "duration:" and its length in whole seconds (the unit the message row
// reads too, so the chat list and the chat tell the same length).
contracts::DmPreviewCall dmPreviewCall(const QString& text) {
    if (text == u"missed") return {.outcome = QStringLiteral("missed")};
    static const QRegularExpression duration(QStringLiteral("^duration:(\\d+)$"));
    const auto match = duration.match(text);
    if (match.hasMatch()) {
        bool ok = false;
        const qint64 seconds = match.captured(1).toLongLong(&ok);
        contracts::DmPreviewCall call{.outcome = QStringLiteral("ended")};
        if (ok) call.durationMs = seconds * 1000;
        return call;
    }
    return {.outcome = QStringLiteral("started")};
}

QString dmPreviewKind(const json::List<contracts::AttachmentPayload>& attachments, bool sticker,
                      std::int64_t kind) {
    if (kind == conversations::message_kind::call) return QStringLiteral("call");
    if (sticker) return QStringLiteral("sticker");
    for (const auto& attachment : attachments) {
        if (attachment.voice) return QStringLiteral("voice");
    }
    if (attachments.empty()) return QStringLiteral("text");
    const QString first = attachmentClass(attachments.front());
    bool same = true;
    bool visual = true;
    for (const auto& attachment : attachments) {
        const QString cls = attachmentClass(attachment);
        same = same && cls == first;
        visual = visual && (cls == u"photo" || cls == u"video" || cls == u"gif");
    }
    if (same) return first;
    return visual ? QStringLiteral("media") : QStringLiteral("file");
}

contracts::DmPayload dmWithPendingRow(const contracts::DmPayload& dm,
                                      const conversations::OutboxSurface& row) {
    return dmWithLastMessage(dm, json::List<contracts::AttachmentPayload>(row.attachments), row.authorId,
                             row.content, row.createdAt, row.sticker, QStringLiteral("c:") + row.clientId, 0);
}

contracts::DmPayload dmWithLastMessage(const contracts::DmPayload& dm,
                                       const json::List<contracts::AttachmentPayload>& attachments,
                                       const QString& authorId, const QString& content,
                                       const QString& createdAt, bool sticker, const QString& messageId,
                                       std::int64_t kind) {
    const bool call = kind == conversations::message_kind::call;
    contracts::DmPayload next = dm;
    next.lastMessageKind = dmPreviewKind(attachments, sticker, kind);
    next.lastMessage = call ? QString() : content;
    next.lastMessageHasSticker = !call && sticker;
    next.lastMessageAt = createdAt;
    next.lastMessageId = messageId;
    next.lastMessageAuthorId = authorId;
    next.lastMessageRound = !call && !sticker && attachments.size() == 1 && attachments.front().round;
    next.lastMessageAttachmentCount = std::nullopt;
    if (!attachments.empty()) next.lastMessageAttachmentCount = static_cast<std::int64_t>(attachments.size());
    next.lastMessageFileName = std::nullopt;
    if (*next.lastMessageKind == u"file" && attachments.size() == 1) {
        next.lastMessageFileName = attachments.front().filename;
    }
    next.lastMessageCall = std::nullopt;
    if (call) next.lastMessageCall = dmPreviewCall(content);
    return next;
}

contracts::DmPayload dmWithoutPreview(const contracts::DmPayload& dm) {
    contracts::DmPayload next = dm;
    next.lastMessage = std::nullopt;
    next.lastMessageHasSticker = false;
    next.lastMessageAt = std::nullopt;
    next.lastMessageId = std::nullopt;
    next.lastMessageAuthorId = std::nullopt;
    next.lastMessageKind = std::nullopt;
    next.lastMessageRound = false;
    next.lastMessageAttachmentCount = std::nullopt;
    next.lastMessageFileName = std::nullopt;
    next.lastMessageCall = std::nullopt;
    next.kind = std::nullopt;
    next.safe = std::nullopt;
    return next;
}

QString formatCallDuration(std::int64_t milliseconds) {
    const std::int64_t total = std::max<std::int64_t>(0, milliseconds / 1000);
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = (total / 60) % 60;
    const std::int64_t seconds = total % 60;
    const QString ss = QStringLiteral("%1").arg(seconds, 2, 10, QChar(u'0'));
    if (hours >= 1) {
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(ss);
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(ss);
}

std::optional<bool> dmTicks(const contracts::DmPayload& dm, const std::optional<QString>& myId) {
    if (!myId || !dm.lastMessageId || dm.lastMessageAuthorId != myId || dm.user.id == *myId) {
        return std::nullopt;
    }
    if (!dm.peerLastReadId) return false;
    return dm_records::compareMessageIds(*dm.peerLastReadId, *dm.lastMessageId) >= 0;
}

}  // namespace talemo::friends
