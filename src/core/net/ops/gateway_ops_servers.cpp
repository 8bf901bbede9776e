// Typed operations: servers, the server rail layout, server expressions, categories and channels.
#include "core/contracts/notification.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

namespace {

DeletedChannel readDeletedChannel(const Json& data) {
    return {ops::requiredText(data, "id"), ops::requiredText(data, "serverId")};
}

// One rail item as the layout operation sends it: a server alone, or a folder (its id only once stored).
Json railItemWire(const RailItemPayload& item) {
    if (!item.folder) return Payload().putOrNull("serverId", item.serverId);
    const ServerFolderPayload& f = *item.folder;
    Payload folder;
    if (!f.id.isEmpty()) folder.put("id", f.id);
    folder.put("name", f.name).putOrNull("color", f.color).put("serverIds", f.serverIds);
    return Payload().put("folder", folder.json());
}

Json serverChannel(const QString& serverId, const QString& channelId) {
    return Payload().put("serverId", serverId).put("channelId", channelId);
}

}  // namespace

QCoro::Task<std::vector<ServerPayload>> GatewayClient::listServers() {
    return request(QStringLiteral("server:list"), Payload(), &ops::readList<ServerPayload>);
}

QCoro::Task<ServerDetailPayload> GatewayClient::getServer(QString serverId) {
    return request(QStringLiteral("server:get"), Payload().put("serverId", serverId), &ops::readRecord<ServerDetailPayload>);
}

QCoro::Task<ServerPayload> GatewayClient::createServer(QString name) {
    return request(QStringLiteral("server:create"), Payload().put("name", name), &ops::readRecord<ServerPayload>);
}

QCoro::Task<ServerPayload> GatewayClient::renameServer(QString serverId, QString name) {
    return request(QStringLiteral("server:rename"), Payload().put("serverId", serverId).put("name", name),
                   &ops::readRecord<ServerPayload>);
}

QCoro::Task<ServerPayload> GatewayClient::updateServerIcon(QString serverId, QString mediaId) {
    return request(QStringLiteral("server:icon:update"), Payload().put("serverId", serverId).put("mediaId", mediaId),
                   &ops::readRecord<ServerPayload>);
}

QCoro::Task<QString> GatewayClient::leaveServer(QString serverId) {
    return request(QStringLiteral("server:leave"), Payload().put("serverId", serverId),
                   &ops::requiredTextAt<"serverId">);
}

QCoro::Task<QString> GatewayClient::deleteServer(QString serverId) {
    return request(QStringLiteral("server:delete"), Payload().put("serverId", serverId),
                   &ops::requiredTextAt<"id">);
}

void GatewayClient::joinServer(const QString& serverId) {
    emit(QStringLiteral("server:join"), Payload().put("serverId", serverId));
}

QCoro::Task<ServerNotifySettingsPayload> GatewayClient::getServerNotifySettings(QString serverId) {
    return request(QStringLiteral("server:notify-settings:get"), Payload().put("serverId", serverId),
                   &ops::readRecord<ServerNotifySettingsPayload>);
}

QCoro::Task<ServerNotifySettingsPayload> GatewayClient::setServerNotifySettings(QString serverId,
                                                                                std::optional<bool> suppressEveryone,
                                                                                std::optional<bool> suppressRoles) {
    return request(QStringLiteral("server:notify-settings:set"),
                   Payload()
                       .put("serverId", serverId)
                       .putIfGiven("suppressEveryone", suppressEveryone)
                       .putIfGiven("suppressRoles", suppressRoles),
                   &ops::readRecord<ServerNotifySettingsPayload>);
}

QCoro::Task<QStringList> GatewayClient::reorderServers(QStringList orderedServerIds) {
    return request(QStringLiteral("servers:reorder"), Payload().put("orderedServerIds", orderedServerIds),
                   &ops::textsAt<"orderedServerIds">);
}

QCoro::Task<RailLayoutPayload> GatewayClient::getRailLayout() {
    return request(QStringLiteral("servers:layout:get"), Payload(), &ops::readRecord<RailLayoutPayload>);
}

QCoro::Task<RailLayoutPayload> GatewayClient::setRailLayout(RailLayoutPayload layout) {
    Json items = Json::array();
    for (const RailItemPayload& item : layout.items) items.push_back(railItemWire(item));
    return request(QStringLiteral("servers:layout:set"), Payload().put("items", items),
                   &ops::readRecord<RailLayoutPayload>);
}

QCoro::Task<ServerExpressionsPayload> GatewayClient::serverExpressions(QString serverId) {
    return request(QStringLiteral("servers:expressions"), Payload().put("serverId", serverId),
                   &ops::readRecord<ServerExpressionsPayload>);
}

QCoro::Task<ServerExpressionsPayload> GatewayClient::addServerExpression(QString serverId, QString packId) {
    return request(QStringLiteral("servers:expressions-add"), Payload().put("serverId", serverId).put("packId", packId),
                   &ops::readRecord<ServerExpressionsPayload>);
}

QCoro::Task<ServerExpressionsPayload> GatewayClient::removeServerExpression(QString serverId, QString packId) {
    return request(QStringLiteral("servers:expressions-remove"),
                   Payload().put("serverId", serverId).put("packId", packId), &ops::readRecord<ServerExpressionsPayload>);
}

QCoro::Task<ServerExpressionsPayload> GatewayClient::reorderServerExpressions(QString serverId, QString kind,
                                                                              QStringList packIds) {
    return request(QStringLiteral("servers:expressions-reorder"),
                   Payload().put("serverId", serverId).put("kind", kind).put("packIds", packIds),
                   &ops::readRecord<ServerExpressionsPayload>);
}

QCoro::Task<ChannelCategoryPayload> GatewayClient::createCategory(QString serverId, QString name) {
    return request(QStringLiteral("category:create"), Payload().put("serverId", serverId).put("name", name),
                   &ops::readRecord<ChannelCategoryPayload>);
}

QCoro::Task<ChannelCategoryPayload> GatewayClient::renameCategory(QString serverId, QString categoryId, QString name) {
    return request(QStringLiteral("category:update"),
                   Payload().put("serverId", serverId).put("categoryId", categoryId).put("name", name),
                   &ops::readRecord<ChannelCategoryPayload>);
}

QCoro::Task<> GatewayClient::deleteCategory(QString serverId, QString categoryId) {
    return requestNone(QStringLiteral("category:delete"), Payload().put("serverId", serverId).put("categoryId", categoryId));
}

QCoro::Task<ChannelPayload> GatewayClient::createChannel(QString serverId, QString name, std::optional<QString> type,
                                                         std::optional<QString> categoryId, bool createsRooms) {
    return request(QStringLiteral("channel:create"),
                   Payload()
                       .put("serverId", serverId)
                       .put("name", name)
                       .putIfGiven("type", type)
                       .putIfGiven("categoryId", categoryId)
                       .putFlagIfTrue("createsRooms", createsRooms)
                       .put("encKey", ops::generateConversationKey()),
                   &ops::readRecord<ChannelPayload>);
}

QCoro::Task<ChannelPayload> GatewayClient::renameChannel(QString serverId, QString channelId, QString name,
                                                         std::optional<QString> topic) {
    return request(QStringLiteral("channel:rename"),
                   Payload().put("serverId", serverId).put("channelId", channelId).put("name", name).putIfGiven("topic", topic),
                   &ops::readRecord<ChannelPayload>);
}

QCoro::Task<DeletedChannel> GatewayClient::deleteChannel(QString serverId, QString channelId) {
    return request(QStringLiteral("channel:delete"), serverChannel(serverId, channelId), &readDeletedChannel);
}

QCoro::Task<std::vector<ChannelPermissionOverwritePayload>> GatewayClient::setChannelPermissions(
    QString serverId, QString channelId, json::List<ChannelPermissionOverwritePayload> overwrites) {
    return request(
        QStringLiteral("channel:permissions:set"),
        Payload().put("serverId", serverId).put("channelId", channelId).put("overwrites", overwrites),
        &ops::readListAt<ChannelPermissionOverwritePayload, "overwrites">);
}

QCoro::Task<ChannelPayload> GatewayClient::setChannelPrivacy(QString serverId, QString channelId, bool isPrivate) {
    return request(QStringLiteral("channel:privacy:set"),
                   Payload().put("serverId", serverId).put("channelId", channelId).put("isPrivate", isPrivate),
                   &ops::readRecord<ChannelPayload>);
}

QCoro::Task<ChannelPayload> GatewayClient::setChannelVisibility(QString serverId, QString channelId,
                                                                std::optional<bool> showToAll,
                                                                std::optional<bool> showMembers) {
    return request(QStringLiteral("channel:visibility:set"),
                   Payload()
                       .put("serverId", serverId)
                       .put("channelId", channelId)
                       .putIfGiven("showToAll", showToAll)
                       .putIfGiven("showMembers", showMembers),
                   &ops::readRecord<ChannelPayload>);
}

QCoro::Task<ChannelPayload> GatewayClient::setChannelRooms(QString serverId, QString channelId, bool on) {
    return request(QStringLiteral("channel:rooms:set"),
                   Payload().put("serverId", serverId).put("channelId", channelId).put("on", on),
                   &ops::readRecord<ChannelPayload>);
}

QCoro::Task<ChannelPayload> GatewayClient::setChannelReactions(QString serverId, QString channelId,
                                                               ChannelReactionMode mode, QStringList selected) {
    Payload payload;
    payload.put("serverId", serverId).put("channelId", channelId).put("mode", mode);
    if (mode == ChannelReactionMode::selected) payload.put("selected", selected);
    return request(QStringLiteral("channel:reactions:set"), payload, &ops::readRecord<ChannelPayload>);
}

QCoro::Task<std::vector<Json>> GatewayClient::reorderChannels(QString serverId, QStringList orderedChannelIds) {
    return request(QStringLiteral("channels:reorder"),
                   Payload().put("serverId", serverId).put("orderedChannelIds", orderedChannelIds),
                   &ops::readMapsAt<"channels">);
}

}  // namespace talemo::net
