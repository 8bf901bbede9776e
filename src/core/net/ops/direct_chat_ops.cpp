// Typed operations: direct chats, self chats, safes and direct-chat folders.
#include "core/net/ops/direct_chat_ops.h"

#include "core/contracts/social.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

namespace {

// A stored folder with its id first; the "locked" flag stays with the server.
Json folderPayload(const DmFolderPayload& f) {
    Payload p;
    if (!f.id.isEmpty()) p.put("id", f.id);
    return p.put("title", f.title)
        .putOrNull("emoji", f.emoji)
        .put("includeFriends", f.includeFriends)
        .put("includeOthers", f.includeOthers)
        .put("excludeMuted", f.excludeMuted)
        .put("excludeRead", f.excludeRead)
        .put("excludeArchived", f.excludeArchived)
        .put("includeIds", f.includeIds)
        .put("excludeIds", f.excludeIds)
        .put("pinnedIds", f.pinnedIds);
}

Json pins(const QStringList& ids) {
    return Payload().put("orderedConversationIds", ids);
}

}  // namespace

const state::Provider<DirectChatOps> directChatOpsProvider =
    ops::areaProvider<DirectChatOps>("directChatOpsProvider");

QCoro::Task<std::vector<DmPayload>> DirectChatOps::listDms() const {
    return request(QStringLiteral("dms:list"), Payload(), &ops::readList<DmPayload>);
}

QCoro::Task<DmPayload> DirectChatOps::startDm(QString userId) const {
    return request(QStringLiteral("dms:start"),
                   Payload().put("userId", userId).put("encKey", ops::generateConversationKey()),
                   &ops::readRecord<DmPayload>);
}

QCoro::Task<DmSettingsPayload> DirectChatOps::setDmUnread(QString conversationId, bool unread) const {
    return request(QStringLiteral("dms:unread"),
                   Payload().put("conversationId", conversationId).put("unread", unread),
                   &ops::readRecord<DmSettingsPayload>);
}

QCoro::Task<DmSettingsPayload> DirectChatOps::deleteDm(QString conversationId, bool forBoth) const {
    return request(QStringLiteral("dms:delete"),
                   Payload().put("conversationId", conversationId).put("forBoth", forBoth),
                   &ops::readRecord<DmSettingsPayload>);
}

QCoro::Task<DmSettingsPayload> DirectChatOps::setDmArchived(QString conversationId, bool archived) const {
    return request(QStringLiteral("dms:archive"),
                   Payload().put("conversationId", conversationId).put("archived", archived),
                   &ops::readRecord<DmSettingsPayload>);
}

QCoro::Task<QStringList> DirectChatOps::setDmPins(QStringList orderedConversationIds) const {
    return request(QStringLiteral("dms:pins:set"), pins(orderedConversationIds),
                   &ops::textsAt<"orderedConversationIds">);
}

QCoro::Task<bool> DirectChatOps::canMessageUser(QString userId) const {
    return request(QStringLiteral("dms:can-message"), Payload().put("userId", userId),
                   &ops::trueFlagAt<"allowed">);
}

QCoro::Task<std::vector<DmFolderPayload>> DirectChatOps::listDmFolders() const {
    return request(QStringLiteral("dms:folders:list"), Payload(), &ops::readList<DmFolderPayload>);
}

QCoro::Task<DmFolderPayload> DirectChatOps::saveDmFolder(DmFolderPayload folder) const {
    return request(QStringLiteral("dms:folders:save"), folderPayload(folder),
                   &ops::readRecord<DmFolderPayload>);
}

QCoro::Task<QStringList> DirectChatOps::reorderDmFolders(QStringList orderedIds) const {
    return request(QStringLiteral("dms:folders:reorder"), Payload().put("orderedIds", orderedIds),
                   &ops::textsAt<"orderedIds">);
}

QCoro::Task<> DirectChatOps::deleteDmFolder(QString id) const {
    return requestNone(QStringLiteral("dms:folders:delete"), Payload().put("id", id));
}

QCoro::Task<DmPayload> DirectChatOps::createSelfChat(QString title) const {
    return request(QStringLiteral("selfchats:create"),
                   Payload().put("title", title).put("encKey", ops::generateConversationKey()),
                   &ops::readRecord<DmPayload>);
}

QCoro::Task<DmPayload> DirectChatOps::renameSelfChat(QString conversationId, QString title) const {
    return request(QStringLiteral("selfchats:rename"),
                   Payload().put("conversationId", conversationId).put("title", title),
                   &ops::readRecord<DmPayload>);
}

QCoro::Task<> DirectChatOps::deleteSelfChat(QString conversationId) const {
    return requestNone(QStringLiteral("selfchats:delete"), ops::conversation(conversationId));
}

QCoro::Task<QStringList> DirectChatOps::setSelfChatPins(QStringList orderedConversationIds) const {
    return request(QStringLiteral("selfchats:pins:set"), pins(orderedConversationIds),
                   &ops::textsAt<"orderedConversationIds">);
}

QCoro::Task<DmPayload> DirectChatOps::createSafe(QString title, std::int64_t kdfOps, std::int64_t kdfMem,
                                                 QString salt, QString check) const {
    const Json kdf = Payload().put("alg", "argon2id13").put("ops", kdfOps).put("mem", kdfMem);
    return request(QStringLiteral("safes:create"),
                   Payload()
                       .put("title", title)
                       .put("kdf", kdf)
                       .put("salt", salt)
                       .put("check", check)
                       .put("encKey", ops::generateConversationKey()),
                   &ops::readRecord<DmPayload>);
}

QCoro::Task<> DirectChatOps::deleteSafe(QString conversationId) const {
    return requestNone(QStringLiteral("safes:delete"), ops::conversation(conversationId));
}

QCoro::Task<QStringList> DirectChatOps::setSafePins(QStringList orderedConversationIds) const {
    return request(QStringLiteral("safes:pins:set"), pins(orderedConversationIds),
                   &ops::textsAt<"orderedConversationIds">);
}

}  // namespace talemo::net
