#include "features/chat/media/viewer_items.h"

#include "core/state/provider_container.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/message_bucket.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/sealed_upload.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace talemo::chat {

QString mediaIdentity(const contracts::AttachmentPayload& attachment) {
    return attachment.id && !attachment.id->isEmpty() ? *attachment.id : QString(attachment.url);
}

bool isUnreadableSafeFile(state::ProviderContainer& graph, const contracts::AttachmentPayload& attachment) {
    if (!attachment.sealed) return false;
    return !graph.read(safes::safeKeyringProvider.notifier()).entryOf(attachment.id).has_value();
}

contracts::AttachmentPayload viewerAttachmentOf(const contracts::AttachmentPayload& a) {
    if (!a.gif || a.type.startsWith(QStringLiteral("video/"))) return a;
    QString name = a.filename;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) name.truncate(dot);
    return a.copyWith({.url = a.videoUrl ? *a.videoUrl : QString(a.url),
                       .filename = name + QStringLiteral(".mp4"),
                       .type = QStringLiteral("video/mp4")});
}

std::vector<MediaViewerItem> mediaViewerItemsOf(const conversations::UiMessage& m) {
    std::vector<MediaViewerItem> items;
    if (m.isVideoNote()) return items;
    contracts::MessageAuthor author =
        contracts::MessageAuthor::fromJson(Json{{"id", m.authorId.toStdString()},
                                                {"username", m.authorUsername.toStdString()},
                                                {"discriminator", m.authorDiscriminator.toStdString()},
                                                {"displayName", m.authorDisplayName.toStdString()}});
    author = author.copyWith({.avatarId = std::optional<QString>(m.authorAvatarId), .isBot = m.authorIsBot});
    QSet<QString> seen;
    for (const contracts::AttachmentPayload& a : m.attachments) {
        if (!isViewableMedia(a)) continue;
        // The same picture twice in one message is one page.
        if (seen.contains(mediaIdentity(a))) continue;
        seen.insert(mediaIdentity(a));
        items.push_back({viewerAttachmentOf(a), author, m.id, m.conversationId, m.createdAt, m.content});
    }
    return items;
}

int mediaViewerIndexOf(const std::vector<MediaViewerItem>& items, const QString& identity) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].attachment.id && *items[i].attachment.id == identity) return int(i);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (mediaIdentity(items[i].attachment) == identity) return int(i);
    return 0;
}

QRectF containedImageRect(QSizeF natural, QSizeF box) {
    if (natural.width() <= 0 || natural.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return QRectF(QPointF(box.width() / 2, box.height() / 2), QSizeF(0, 0));
    const double scale = std::min(box.width() / natural.width(), box.height() / natural.height());
    const QSizeF drawn = natural * scale;
    return QRectF(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
}

QString withoutLinkQueries(const QString& text) {
    static const QRegularExpression loopback(
        QStringLiteral("https?://(?:localhost|127\\.[0-9.]+|\\[::1\\])(?::[0-9]+)?[^\\s\"]*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression query(QStringLiteral("(https?://[^\\s?\"]+)\\?[^\\s\"]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(loopback, QStringLiteral("<local media>"));
    out.replace(query, QStringLiteral("\\1?\u2026"));
    return out;
}

QString safeFileName(const QString& name) {
    static const QRegularExpression bad(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    QString out = name;
    out.replace(bad, QStringLiteral("_"));
    out = out.trimmed();
    if (out.isEmpty() || out == u"." || out == u"..") return QStringLiteral("file");
    return out;
}

std::vector<conversations::UiMessage> heldMessages(state::ProviderContainer* container) {
    std::vector<conversations::UiMessage> held;
    if (!container) return held;
    try {
        auto& controller = container->read(conversations::messagesControllerProvider.notifier());
        for (const auto& m : controller.dmBucket().rows()) held.push_back(m);
        for (const auto& m : controller.channelBucket().rows()) held.push_back(m);
    } catch (const std::exception&) {
        held.clear();
    }
    return held;
}

std::pair<std::vector<MediaViewerItem>, int> messagePagesAt(state::ProviderContainer* container,
                                                            const QString& messageId, const QString& identity,
                                                            MediaViewerItem fallback) {
    if (!messageId.isEmpty()) {
        for (const auto& message : heldMessages(container)) {
            if (message.id != messageId) continue;
            std::vector<MediaViewerItem> items = mediaViewerItemsOf(message);
            for (int i = 0; i < int(items.size()); ++i)
                if (mediaIdentity(items[std::size_t(i)].attachment) == identity) return {std::move(items), i};
            break;
        }
    }
    return {{std::move(fallback)}, 0};
}

QSizeF attachmentSizeOr(const contracts::AttachmentPayload& attachment, QSizeF otherwise) {
    const auto& a = attachment;
    return a.width && a.height && *a.width > 0 && *a.height > 0 ? QSizeF(double(*a.width), double(*a.height))
                                                                : otherwise;
}

}  // namespace talemo::chat
