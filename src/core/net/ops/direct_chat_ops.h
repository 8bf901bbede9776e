#pragma once

// Direct chats of the gateway: one-to-one conversations, self chats, safes and the direct-chat folders.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct DmPayload;
struct DmSettingsPayload;
struct DmFolderPayload;
}  // namespace talemo::contracts

namespace talemo::net {

class DirectChatOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    QCoro::Task<std::vector<contracts::DmPayload>> listDms() const;
    // Sends a fresh conversation key with every request.
    QCoro::Task<contracts::DmPayload> startDm(QString userId) const;
    QCoro::Task<contracts::DmSettingsPayload> setDmUnread(QString conversationId, bool unread) const;
    QCoro::Task<contracts::DmSettingsPayload> deleteDm(QString conversationId, bool forBoth) const;
    QCoro::Task<contracts::DmSettingsPayload> setDmArchived(QString conversationId, bool archived) const;
    // The stored order; pins, self-chat pins, safe pins and folder order read a missing list as empty.
    QCoro::Task<QStringList> setDmPins(QStringList orderedConversationIds) const;
    QCoro::Task<bool> canMessageUser(QString userId) const;
    QCoro::Task<std::vector<contracts::DmFolderPayload>> listDmFolders() const;
    QCoro::Task<contracts::DmFolderPayload> saveDmFolder(contracts::DmFolderPayload folder) const;
    QCoro::Task<QStringList> reorderDmFolders(QStringList orderedIds) const;
    QCoro::Task<> deleteDmFolder(QString id) const;
    QCoro::Task<contracts::DmPayload> createSelfChat(QString title) const;
    QCoro::Task<contracts::DmPayload> renameSelfChat(QString conversationId, QString title) const;
    QCoro::Task<> deleteSelfChat(QString conversationId) const;
    QCoro::Task<QStringList> setSelfChatPins(QStringList orderedConversationIds) const;
    // `ops`, `mem`: the password derivation's costs; `salt` in Base64; `check` the sealed check value.
    QCoro::Task<contracts::DmPayload> createSafe(QString title, std::int64_t ops, std::int64_t mem,
                                                 QString salt, QString check) const;
    QCoro::Task<> deleteSafe(QString conversationId) const;
    QCoro::Task<QStringList> setSafePins(QStringList orderedConversationIds) const;
};

// The area on the container's gateway port.
extern const state::Provider<DirectChatOps> directChatOpsProvider;

}  // namespace talemo::net
