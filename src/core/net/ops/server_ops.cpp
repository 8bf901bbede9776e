// Typed operations: servers, the server rail layout, server expressions, categories and channels.
#include "core/net/ops/server_ops.h"

#include "core/net/ops/server_results.gen.h"

#include "core/contracts/notification.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/json/failures.h"
#include "core/net/gateway/gateway_ops.h"

#include <QSet>
#include <algorithm>

namespace talemo::net {

using namespace contracts;
using ops::Payload;

namespace {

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

const state::Provider<ServerOps> serverOpsProvider = ops::areaProvider<ServerOps>("serverOpsProvider");

QCoro::Task<std::vector<ServerPayload>> ServerOps::listServers() const {
    return request(QStringLiteral("server:list"), Payload(), &ops::readList<ServerPayload>);
}

QCoro::Task<ServerDetailPayload> ServerOps::getServer(QString serverId) const {
    return request(QStringLiteral("server:get"), Payload().put("serverId", serverId),
                   &ops::readRecord<ServerDetailPayload>);
}

QCoro::Task<ServerPayload> ServerOps::createServer(QString name) const {
    return request(QStringLiteral("server:create"), Payload().put("name", name),
                   &ops::readRecord<ServerPayload>);
}

QCoro::Task<ServerPayload> ServerOps::renameServer(QString serverId, QString name) const {
    return request(QStringLiteral("server:rename"), Payload().put("serverId", serverId).put("name", name),
                   &ops::readRecord<ServerPayload>);
}

QCoro::Task<ServerPayload> ServerOps::updateServerIcon(QString serverId, QString mediaId) const {
    return request(QStringLiteral("server:icon:update"),
                   Payload().put("serverId", serverId).put("mediaId", mediaId),
                   &ops::readRecord<ServerPayload>);
}

QCoro::Task<QString> ServerOps::leaveServer(QString serverId) const {
    return request(QStringLiteral("server:leave"), Payload().put("serverId", serverId),
                   &ops::requiredTextAt<"serverId">);
}

QCoro::Task<QString> ServerOps::deleteServer(QString serverId) const {
    return request(QStringLiteral("server:delete"), Payload().put("serverId", serverId),
                   &ops::requiredTextAt<"id">);
}

void ServerOps::joinServer(const QString& serverId) const {
    emit(QStringLiteral("server:join"), Payload().put("serverId", serverId));
}

QCoro::Task<ServerNotifySettingsPayload> ServerOps::getServerNotifySettings(QString serverId) const {
    return request(QStringLiteral("server:notify-settings:get"), Payload().put("serverId", serverId),
                   &ops::readRecord<ServerNotifySettingsPayload>);
}

QCoro::Task<ServerNotifySettingsPayload> ServerOps::setServerNotifySettings(
    QString serverId, std::optional<bool> suppressEveryone, std::optional<bool> suppressRoles) const {
    return request(QStringLiteral("server:notify-settings:set"),
                   Payload()
                       .put("serverId", serverId)
                       .putIfGiven("suppressEveryone", suppressEveryone)
                       .putIfGiven("suppressRoles", suppressRoles),
                   &ops::readRecord<ServerNotifySettingsPayload>);
}

QCoro::Task<QStringList> ServerOps::reorderServers(QStringList orderedServerIds) const {
    return request(QStringLiteral("servers:reorder"), Payload().put("orderedServerIds", orderedServerIds),
                   &ops::textsAt<"orderedServerIds">);
}

QCoro::Task<RailLayoutPayload> ServerOps::getRailLayout() const {
    return request(QStringLiteral("servers:layout:get"), Payload(), &ops::readRecord<RailLayoutPayload>);
}

QCoro::Task<RailLayoutPayload> ServerOps::setRailLayout(RailLayoutPayload layout) const {
    Json items = Json::array();
    for (const RailItemPayload& item : layout.items) items.push_back(railItemWire(item));
    return request(QStringLiteral("servers:layout:set"), Payload().put("items", items),
                   &ops::readRecord<RailLayoutPayload>);
}

QCoro::Task<ServerExpressionsPayload> ServerOps::serverExpressions(QString serverId) const {
    return request(QStringLiteral("servers:expressions"), Payload().put("serverId", serverId),
                   &ops::readRecord<ServerExpressionsPayload>);
}

QCoro::Task<ServerExpressionsPayload> ServerOps::addServerExpression(QString serverId, QString packId) const {
    return request(QStringLiteral("servers:expressions-add"),
                   Payload().put("serverId", serverId).put("packId", packId),
                   &ops::readRecord<ServerExpressionsPayload>);
}

QCoro::Task<ServerExpressionsPayload> ServerOps::removeServerExpression(QString serverId,
                                                                        QString packId) const {
    return request(QStringLiteral("servers:expressions-remove"),
                   Payload().put("serverId", serverId).put("packId", packId),
                   &ops::readRecord<ServerExpressionsPayload>);
}

QCoro::Task<ServerExpressionsPayload> ServerOps::reorderServerExpressions(QString serverId, QString kind,
                                                                          QStringList packIds) const {
    return request(QStringLiteral("servers:expressions-reorder"),
                   Payload().put("serverId", serverId).put("kind", kind).put("packIds", packIds),
                   &ops::readRecord<ServerExpressionsPayload>);
}

QCoro::Task<ChannelCategoryPayload> ServerOps::createCategory(QString serverId, QString name) const {
    return request(QStringLiteral("category:create"), Payload().put("serverId", serverId).put("name", name),
                   &ops::readRecord<ChannelCategoryPayload>);
}

QCoro::Task<ChannelCategoryPayload> ServerOps::renameCategory(QString serverId, QString categoryId,
                                                              QString name) const {
    return request(QStringLiteral("category:update"),
                   Payload().put("serverId", serverId).put("categoryId", categoryId).put("name", name),
                   &ops::readRecord<ChannelCategoryPayload>);
}

QCoro::Task<> ServerOps::deleteCategory(QString serverId, QString categoryId) const {
    return requestNone(QStringLiteral("category:delete"),
                       Payload().put("serverId", serverId).put("categoryId", categoryId));
}

QCoro::Task<ChannelPayload> ServerOps::createChannel(QString serverId, QString name,
                                                     std::optional<QString> type,
                                                     std::optional<QString> categoryId,
                                                     bool createsRooms) const {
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

QCoro::Task<ChannelPayload> ServerOps::renameChannel(QString serverId, QString channelId, QString name,
                                                     std::optional<QString> topic) const {
    return request(QStringLiteral("channel:rename"),
                   Payload()
                       .put("serverId", serverId)
                       .put("channelId", channelId)
                       .put("name", name)
                       .putIfGiven("topic", topic),
                   &ops::readRecord<ChannelPayload>);
}

QCoro::Task<DeletedChannel> ServerOps::deleteChannel(QString serverId, QString channelId) const {
    return request(QStringLiteral("channel:delete"), serverChannel(serverId, channelId),
                   &ops::readRecord<DeletedChannel>);
}

QCoro::Task<std::vector<ChannelPermissionOverwritePayload>> ServerOps::setChannelPermissions(
    QString serverId, QString channelId, json::List<ChannelPermissionOverwritePayload> overwrites) const {
    // Each overwrite goes as its four keys: the channel is named once, beside the list.
    Json list = Json::array();
    for (const ChannelPermissionOverwritePayload& overwrite : overwrites) {
        Json item = overwrite.toJson();
        item.erase("channelId");
        list.push_back(std::move(item));
    }
    return request(QStringLiteral("channel:permissions:set"),
                   Payload().put("serverId", serverId).put("channelId", channelId).put("overwrites", list),
                   &ops::readListAt<ChannelPermissionOverwritePayload, "overwrites">);
}

QCoro::Task<ChannelPayload> ServerOps::setChannelPrivacy(QString serverId, QString channelId,
                                                         bool isPrivate) const {
    return request(
        QStringLiteral("channel:privacy:set"),
        Payload().put("serverId", serverId).put("channelId", channelId).put("isPrivate", isPrivate),
        &ops::readRecord<ChannelPayload>);
}

QCoro::Task<ChannelPayload> ServerOps::setChannelVisibility(QString serverId, QString channelId,
                                                            std::optional<bool> showToAll,
                                                            std::optional<bool> showMembers) const {
    return request(QStringLiteral("channel:visibility:set"),
                   Payload()
                       .put("serverId", serverId)
                       .put("channelId", channelId)
                       .putIfGiven("showToAll", showToAll)
                       .putIfGiven("showMembers", showMembers),
                   &ops::readRecord<ChannelPayload>);
}

QCoro::Task<ChannelPayload> ServerOps::setChannelRooms(QString serverId, QString channelId, bool on) const {
    return request(QStringLiteral("channel:rooms:set"),
                   Payload().put("serverId", serverId).put("channelId", channelId).put("on", on),
                   &ops::readRecord<ChannelPayload>);
}

QCoro::Task<ChannelPayload> ServerOps::setChannelReactions(QString serverId, QString channelId,
                                                           ChannelReactionMode mode,
                                                           QStringList selected) const {
    Payload payload;
    payload.put("serverId", serverId).put("channelId", channelId).put("mode", mode);
    if (mode == ChannelReactionMode::selected) payload.put("selected", selected);
    return request(QStringLiteral("channel:reactions:set"), payload, &ops::readRecord<ChannelPayload>);
}

QCoro::Task<std::vector<Json>> ServerOps::reorderChannels(QString serverId,
                                                          QStringList orderedChannelIds) const {
    return request(QStringLiteral("channels:reorder"),
                   Payload().put("serverId", serverId).put("orderedChannelIds", orderedChannelIds),
                   &ops::readMapsAt<"channels">);
}

QCoro::Task<ChannelsArranged> ServerOps::arrangeChannels(QString serverId,
                                                         std::vector<ChannelLayoutGroup> layout) const {
    Json groups = Json::array();
    for (const ChannelLayoutGroup& group : layout) groups.push_back(group.toJson());
    return request(QStringLiteral("channels:arrange"),
                   Payload().put("serverId", serverId).put("layout", groups), &ChannelsArranged::fromJson);
}

ChannelsArranged ChannelsArranged::fromJson(const Json& json) {
    if (!json.is_object()) throw json::TypeFailure("ChannelsArranged: not an object");
    ChannelsArranged out;
    const auto text = [](const Json& v) { return QString::fromStdString(v.get<std::string>()); };
    if (const auto it = json.find("serverId"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) throw json::TypeFailure("ChannelsArranged: serverId is not text");
        out.serverId = text(*it);
    }
    const auto listAt = [&json](const char* key) -> const Json* {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return nullptr;
        if (!it->is_array()) {
            throw json::TypeFailure(std::string("ChannelsArranged: ") + key + " is not a list");
        }
        return &*it;
    };
    const auto integer = [](const Json& entry) -> std::optional<std::int64_t> {
        const auto it = entry.find("position");
        if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
        return it->is_number_unsigned() ? static_cast<std::int64_t>(it->get<std::uint64_t>())
                                        : it->get<std::int64_t>();
    };
    const auto idOf = [&text](const Json& entry) -> std::optional<QString> {
        const auto it = entry.find("id");
        if (it == entry.end() || !it->is_string()) return std::nullopt;
        return text(*it);
    };
    std::vector<std::pair<QString, std::int64_t>> categories;
    if (const Json* list = listAt("categories")) {
        for (const Json& entry : *list) {
            if (!entry.is_object()) continue;
            const std::optional<QString> id = idOf(entry);
            const std::optional<std::int64_t> position = integer(entry);
            if (id && position) categories.emplace_back(*id, *position);
        }
    }
    std::vector<std::pair<QString, ArrangedPlace>> places;
    if (const Json* list = listAt("channels")) {
        for (const Json& entry : *list) {
            if (!entry.is_object()) continue;
            const std::optional<QString> id = idOf(entry);
            const std::optional<std::int64_t> position = integer(entry);
            if (!id || !position) continue;
            ArrangedPlace place{.position = *position};
            if (const auto it = entry.find("categoryId"); it != entry.end() && it->is_string()) {
                place.categoryId = text(*it);
            }
            places.emplace_back(*id, std::move(place));
        }
    }
    // A later entry for the same id wins.
    const auto lastWins = [](auto entries) {
        std::reverse(entries.begin(), entries.end());
        decltype(entries) kept;
        QSet<QString> seen;
        for (auto& e : entries) {
            if (seen.contains(e.first)) continue;
            seen.insert(e.first);
            kept.push_back(std::move(e));
        }
        std::reverse(kept.begin(), kept.end());
        return kept;
    };
    out.categories = json::Map<std::int64_t>(lastWins(std::move(categories)));
    out.places = json::Map<ArrangedPlace>(lastWins(std::move(places)));
    return out;
}

}  // namespace talemo::net
