#pragma once

// Servers: the user's servers and their rail layout, server expressions, categories and channels.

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
struct ServerPayload;
struct ServerDetailPayload;
struct ServerNotifySettingsPayload;
struct RailLayoutPayload;
struct ServerExpressionsPayload;
struct ChannelCategoryPayload;
struct ChannelPayload;
struct ChannelPermissionOverwritePayload;
enum class ChannelReactionMode;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in server_results.records: include "core/net/ops/server_results.gen.h" to use
// them.
struct DeletedChannel;
struct ChannelLayoutGroup;
struct ChannelsArranged;

class ServerOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    QCoro::Task<std::vector<contracts::ServerPayload>> listServers() const;
    QCoro::Task<contracts::ServerDetailPayload> getServer(QString serverId) const;
    QCoro::Task<contracts::ServerPayload> createServer(QString name) const;
    QCoro::Task<contracts::ServerPayload> renameServer(QString serverId, QString name) const;
    QCoro::Task<contracts::ServerPayload> updateServerIcon(QString serverId, QString mediaId) const;
    // The server left / deleted, as the server names it.
    QCoro::Task<QString> leaveServer(QString serverId) const;
    QCoro::Task<QString> deleteServer(QString serverId) const;
    void joinServer(const QString& serverId) const;
    QCoro::Task<contracts::ServerNotifySettingsPayload> getServerNotifySettings(QString serverId) const;
    QCoro::Task<contracts::ServerNotifySettingsPayload> setServerNotifySettings(
        QString serverId, std::optional<bool> suppressEveryone, std::optional<bool> suppressRoles) const;
    QCoro::Task<QStringList> reorderServers(QStringList orderedServerIds) const;
    QCoro::Task<contracts::RailLayoutPayload> getRailLayout() const;
    QCoro::Task<contracts::RailLayoutPayload> setRailLayout(contracts::RailLayoutPayload layout) const;
    QCoro::Task<contracts::ServerExpressionsPayload> serverExpressions(QString serverId) const;
    QCoro::Task<contracts::ServerExpressionsPayload> addServerExpression(QString serverId,
                                                                         QString packId) const;
    QCoro::Task<contracts::ServerExpressionsPayload> removeServerExpression(QString serverId,
                                                                            QString packId) const;
    // `kind`: "emoji" or "stickers", the group being ordered.
    QCoro::Task<contracts::ServerExpressionsPayload> reorderServerExpressions(QString serverId, QString kind,
                                                                              QStringList packIds) const;
    QCoro::Task<contracts::ChannelCategoryPayload> createCategory(QString serverId, QString name) const;
    QCoro::Task<contracts::ChannelCategoryPayload> renameCategory(QString serverId, QString categoryId,
                                                                  QString name) const;
    QCoro::Task<> deleteCategory(QString serverId, QString categoryId) const;
    // Sends a fresh conversation key with every request.
    QCoro::Task<contracts::ChannelPayload> createChannel(QString serverId, QString name,
                                                         std::optional<QString> type = std::nullopt,
                                                         std::optional<QString> categoryId = std::nullopt,
                                                         bool createsRooms = false) const;
    // `topic` only when it changes; empty for no topic.
    QCoro::Task<contracts::ChannelPayload> renameChannel(QString serverId, QString channelId, QString name,
                                                         std::optional<QString> topic = std::nullopt) const;
    QCoro::Task<DeletedChannel> deleteChannel(QString serverId, QString channelId) const;
    // `overwrites`: the channel's complete list.
    QCoro::Task<std::vector<contracts::ChannelPermissionOverwritePayload>> setChannelPermissions(
        QString serverId, QString channelId,
        json::List<contracts::ChannelPermissionOverwritePayload> overwrites) const;
    QCoro::Task<contracts::ChannelPayload> setChannelPrivacy(QString serverId, QString channelId,
                                                             bool isPrivate) const;
    QCoro::Task<contracts::ChannelPayload> setChannelVisibility(QString serverId, QString channelId,
                                                                std::optional<bool> showToAll,
                                                                std::optional<bool> showMembers) const;
    QCoro::Task<contracts::ChannelPayload> setChannelRooms(QString serverId, QString channelId,
                                                           bool on) const;
    // `selected` is sent only with the selected mode.
    QCoro::Task<contracts::ChannelPayload> setChannelReactions(QString serverId, QString channelId,
                                                               contracts::ChannelReactionMode mode,
                                                               QStringList selected = {}) const;
    // The channels' new places as plain maps ("id", "position").
    QCoro::Task<std::vector<Json>> reorderChannels(QString serverId, QStringList orderedChannelIds) const;
    // The complete layout of the server (every group, empty ones included); the answer holds the places the
    // server gave.
    QCoro::Task<ChannelsArranged> arrangeChannels(QString serverId,
                                                  std::vector<ChannelLayoutGroup> layout) const;
};

// The area on the container's gateway port.
extern const state::Provider<ServerOps> serverOpsProvider;

}  // namespace talemo::net
