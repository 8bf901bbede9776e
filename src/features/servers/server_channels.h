#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "core/contracts/server.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "features/servers/channel_layout.h"

namespace talemo::servers {

// A change of the open server's detail (the layout helpers work on a detail).
using DetailTransform = std::function<contracts::ServerDetailPayload(const contracts::ServerDetailPayload&)>;

// The channels and categories of the open server. A channel rename replaces that channel's entry here and
// nothing else of the open server; a member's presence or a role edit leaves this as it is.
struct ServerChannelsState {
    std::optional<QString> serverId = std::nullopt;
    json::List<contracts::ChannelPayload> channels = {};
    // Absent stays absent, as the detail sent it.
    std::optional<json::List<contracts::ChannelCategoryPayload>> categories = std::nullopt;

    // The lists by their storage: a change replaces the entries it touched and shares the rest.
    bool operator==(const ServerChannelsState&) const = default;

    // Whether the channels are those of that server.
    bool holds(const std::optional<QString>& id) const { return id && serverId == id; }
    const contracts::ChannelPayload* find(const QString& channelId) const;
    // The channels and categories as a detail of their server (its other fields empty).
    contracts::ServerDetailPayload asDetail() const;
};

// Owns the open server's channels and categories: starts them from a loaded detail, follows the channel
// and category events, and runs the channel and category operations (create, rename, delete, move, reorder,
// arrange; one channel's settings; opening a channel link).
class ServerChannelsController : public state::Notifier<ServerChannelsState> {
public:
    ServerChannelsState build() override;

    // A freshly loaded detail replaces the channels and categories with its own.
    void start(const contracts::ServerDetailPayload& detail);
    void clear();
    // Changes the channels and categories only when they are that server's.
    bool update(const std::optional<QString>& serverId, const DetailTransform& transform);

    QCoro::Task<contracts::ChannelPayload> createChannel(QString serverId, QString name,
                                                         std::optional<QString> categoryId, bool createsRooms,
                                                         QString type, bool land = true);
    void applyChannelCreated(const contracts::ChannelPayload& channel);
    QCoro::Task<contracts::ChannelCategoryPayload> createCategory(QString serverId, QString name);
    QCoro::Task<> renameCategory(QString serverId, QString categoryId, QString name);
    QCoro::Task<> deleteCategory(QString serverId, QString categoryId);
    QCoro::Task<> deleteChannel(QString serverId, QString channelId);
    void applyChannelDeleted(const QString& serverId, const QString& channelId);
    void applyControlState(const QString& channelId, const QString& controlState);
    void dropChannel(const QString& channelId);
    QCoro::Task<> moveCategory(QString serverId, QString categoryId, std::int64_t delta);
    QCoro::Task<> moveChannel(QString serverId, QString channelId, std::optional<QString> afterId,
                              std::optional<QString> beforeId, std::optional<QString> categoryId);
    QCoro::Task<> reorderChannels(QString serverId, QStringList orderedIds);
    // Optimistic: shown at once, replaced by the server's places, rolled back on failure (then rethrown).
    QCoro::Task<> arrange(QString serverId, ChannelLayout layout);

    // One channel's settings: each sends one operation and leaves the state to the channel events.
    // How many rows the server stored.
    QCoro::Task<std::size_t> setChannelPermissions(
        QString serverId, QString channelId,
        json::List<contracts::ChannelPermissionOverwritePayload> overwrites);
    QCoro::Task<contracts::ChannelPayload> setChannelPrivacy(QString serverId, QString channelId,
                                                             bool isPrivate);
    QCoro::Task<contracts::ChannelPayload> setChannelVisibility(QString serverId, QString channelId,
                                                                std::optional<bool> showMembers,
                                                                std::optional<bool> showToAll);
    QCoro::Task<contracts::ChannelPayload> setChannelRooms(QString serverId, QString channelId, bool on);
    // "topic" is sent only with `changeTopic` ("" for none).
    QCoro::Task<> renameChannel(QString serverId, QString channelId, QString name, bool changeTopic,
                                QString topic);
    // `clearLimit` sends "userLimit" as null whatever `userLimit` says.
    QCoro::Task<contracts::ChannelPayload> updateRoom(QString serverId, QString channelId,
                                                      bool clearLimit = false,
                                                      std::optional<QString> name = std::nullopt,
                                                      std::optional<std::int64_t> userLimit = std::nullopt);
    // Opens a channel of the open server from a link; links to other servers' channels and to room entries
    // do nothing.
    void openChannelLink(const QString& channelId);

private:
    void subscribe(const char* event, std::function<void(const Json&)> handler);
    // The open server's detail is loaded again while the view shows it (the servers controller's).
    void refreshMyPermissions(const std::optional<QString>& serverId);
    bool seatedIn(const QString& channelId) const;
    void applyChannelCreatedIn(const QString& serverId, const contracts::ChannelPayload& channel);
    void applyChannelLocked(const QString& serverId, const contracts::ChannelPayload& channel);

    void onChannelCreated(const Json& payload);
    void onChannelUpdated(const Json& payload);
    void onChannelDeleted(const Json& payload);
    void onChannelPermissionsUpdated(const Json& payload);
    void onChannelsReordered(const Json& payload);
    void onCategoryUpserted(const Json& payload);
    void onCategoryDeleted(const Json& payload);
    void onChannelsArranged(const Json& payload);

    // Tagged "servers": the log lines of the channel events stay as they were.
    net::GatewayFeature gateway_{QStringLiteral("servers")};
    // Per server, the newest arrangement started: an older one that fails does not roll back over it.
    std::map<QString, std::uint64_t> arrangements_;
    std::uint64_t arrangementCounter_ = 0;
};

extern const state::NotifierProvider<ServerChannelsController> serverChannelsProvider;

}  // namespace talemo::servers
