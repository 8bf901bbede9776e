#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/ops/member_ops.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/servers/channel_layout.h"
#include "features/servers/server_members.h"
#include "features/servers/server_roles.h"
#include "features/servers/servers_state.h"

namespace talemo::contracts {
struct ReadySnapshot;
struct InviteJoinPayload;
struct InvitePayload;
}  // namespace talemo::contracts

namespace talemo::servers {

// The user's own voice seat: the channel and its server.
struct VoiceSeat {
    QString channelId = {};
    QString serverId = {};

    bool operator==(const VoiceSeat&) const = default;
};

// Owns ServersState: the server list and the open server's detail without its members and roles (those are
// `serverMembersProvider`'s and `serverRolesProvider`'s, started from each loaded detail); follows the
// gateway's server, channel and category events; runs the server and channel operations.
class ServersController : public state::Notifier<ServersState> {
public:
    using Transform = std::function<contracts::ServerDetailPayload(const contracts::ServerDetailPayload&)>;

    ServersController();
    ~ServersController() override;

    ServersState build() override;

    // ---- list and detail
    QCoro::Task<bool> loadServers();
    void applyServers(const std::vector<contracts::ServerPayload>& list);
    // Listed ids first in the given order (each once; unknown ids skipped), then the rest as they were.
    void applyServerOrder(const QStringList& ids);
    // Loads the server's detail, joins it and selects it in the view with a landing channel:
    // `preferredChannelId` when it is a text channel of the server, else the view's last text channel of
    // the server while it still is one, else the first text channel. Without a connection, or when the
    // load fails, the server is selected without a channel. Only the newest call applies its reply.
    QCoro::Task<> loadServerAndSelect(QString serverId,
                                      std::optional<QString> preferredChannelId = std::nullopt,
                                      bool landOnChannel = true);
    // Applies the reply only while the view still shows that server.
    QCoro::Task<bool> loadServerDetail(QString serverId);
    void applyDetail(contracts::ServerDetailPayload detail);
    void refreshMyPermissions(const std::optional<QString>& serverId);
    // Changes the active detail only when it is that server's.
    bool updateActive(const std::optional<QString>& serverId, const Transform& transform);
    void leaveServerLocally(const QString& serverId);
    void hydrate(const contracts::ReadySnapshot& snapshot);
    void runBootstrap();
    void onActiveServerChanged(const std::optional<QString>& serverId);
    void voiceSeatChanged(std::optional<VoiceSeat> previous, std::optional<VoiceSeat> current);

    // ---- servers
    // The created server, as the gateway answered it (added to the list and selected).
    QCoro::Task<contracts::ServerPayload> createServer(QString name, bool landOnChannel);
    QCoro::Task<> renameServer(QString serverId, QString name);
    QCoro::Task<> updateServerIcon(QString serverId, QString mediaId);
    QCoro::Task<> deleteServer(QString serverId);
    QCoro::Task<> leaveServer(QString serverId);
    QCoro::Task<contracts::InviteJoinPayload> joinByInvite(QString code, bool landOnChannel);
    // The server that seats a call room the user just entered: listed unless known, loaded and selected
    // (its room channel is opened by joining its voice).
    QCoro::Task<> openCallRoomServer(QString serverId, QString name);
    // The invite as the gateway made it; no state change.
    QCoro::Task<contracts::InvitePayload> createInvite(QString serverId,
                                                       net::MemberOps::CreateInviteOptions options);
    // Each value given replaces the field (none clears it); not given keeps it.
    void applyInviteState(const QString& serverId, std::optional<std::optional<QString>> invitesPausedUntil,
                          std::optional<std::optional<QString>> vanityCode);
    QCoro::Task<> reorderServers(QStringList orderedIds);

    // ---- categories and channels
    QCoro::Task<contracts::ChannelPayload> createChannel(QString serverId, QString name,
                                                         std::optional<QString> categoryId, bool createsRooms,
                                                         QString type);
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
    QCoro::Task<> setChannelPermissions(QString serverId, QString channelId,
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

    const std::optional<VoiceSeat>& voiceSeat() const { return voiceSeat_; }
    // The server the main view shows, or none.
    std::optional<QString> shownServer() const;

private:
    void registerHandlers();
    void subscribe(const char* event, std::function<void(const Json&)> handler);
    std::optional<QString> viewedServer() const;
    std::optional<QString> selfId() const;
    void applyChannelCreatedIn(const QString& serverId, const contracts::ChannelPayload& channel);
    void applyChannelLocked(const QString& serverId, const contracts::ChannelPayload& channel);
    void appendServerUnlessKnown(const contracts::ServerPayload& server);
    void startDetailLoad(const QString& serverId);
    // No open server: its detail, members and roles go.
    void clearOpenServer();

    void onServerCreated(const Json& payload);
    void onServerUpdated(const Json& payload);
    void onServerDeleted(const Json& payload);
    void onChannelCreated(const Json& payload);
    void onChannelUpdated(const Json& payload);
    void onChannelDeleted(const Json& payload);
    void onChannelPermissionsUpdated(const Json& payload);
    void onMemberJoined(const Json& payload);
    void onMemberLeft(const Json& payload);
    void onChannelsReordered(const Json& payload);
    void onCategoryUpserted(const Json& payload);
    void onCategoryDeleted(const Json& payload);
    void onChannelsArranged(const Json& payload);
    void onServersReordered(const Json& payload);

    net::GatewayFeature gateway_{QStringLiteral("servers")};
    std::optional<VoiceSeat> voiceSeat_;
    // The newest loadServerAndSelect: only its reply is applied.
    std::uint64_t selection_ = 0;
    // Per server, the newest arrangement started: an older one that fails does not roll back over it.
    std::map<QString, std::uint64_t> arrangements_;
    std::uint64_t arrangementCounter_ = 0;
};

extern const state::NotifierProvider<ServersController> serversControllerProvider;

// The open server's whole detail: the servers controller's part (the server, its channels and categories)
// with the members of `serverMembersProvider` and the roles of `serverRolesProvider`. For the readers that
// need them together (a user's rights read their member record and roles with the channel); a reader of one
// part watches that part's notifier. None without an open server.
extern const state::Provider<DetailPtr> activeServerDetailProvider;
// The open server as the user's own rights read it: the servers controller's part with the roles and only the
// user's member record, so that another member's presence or nickname leaves it as it is. None without an
// open server.
extern const state::Provider<DetailPtr> selfRightsDetailProvider;

// Whether the user may see the channel: the owner always; anyone else needs "view_channel" from the
// default role and the held roles, then the channel's role overwrites, then the member's own.
bool canViewChannel(const contracts::ServerDetailPayload& detail, const std::optional<QString>& userId,
                    const contracts::ChannelPayload& channel);
}  // namespace talemo::servers
