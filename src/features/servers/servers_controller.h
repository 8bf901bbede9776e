#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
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
#include "features/servers/server_channels.h"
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

// Owns ServersState: the server list, the seats and the open server's own fields, the loading and the
// selection. The open server's channels and categories, members and roles are `serverChannelsProvider`'s,
// `serverMembersProvider`'s and `serverRolesProvider`'s, started from each loaded detail and cleared with
// it. Follows the gateway's server events and runs the server operations.
class ServersController : public state::Notifier<ServersState> {
public:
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
    // Loads the open server's detail again while the view shows that server (the user's rights changed).
    void refreshMyPermissions(const std::optional<QString>& serverId);
    void leaveServerLocally(const QString& serverId);
    void hydrate(const contracts::ReadySnapshot& snapshot);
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

    const std::optional<VoiceSeat>& voiceSeat() const { return voiceSeat_; }
    // The server the main view shows, or none.
    std::optional<QString> shownServer() const;

private:
    void registerHandlers();
    void subscribe(const char* event, std::function<void(const Json&)> handler);
    std::optional<QString> viewedServer() const;
    std::optional<QString> selfId() const;
    // Changes the open server's own fields only when it is that server.
    bool updateActive(const std::optional<QString>& serverId, const std::function<void(OpenServer&)>& change);
    void appendServerUnlessKnown(const contracts::ServerPayload& server);
    void startDetailLoad(const QString& serverId);
    // No open server: its detail, members and roles go.
    void clearOpenServer();

    void onServerCreated(const Json& payload);
    void onServerUpdated(const Json& payload);
    void onServerDeleted(const Json& payload);
    void onMemberJoined(const Json& payload);
    void onMemberLeft(const Json& payload);
    void onServersReordered(const Json& payload);

    net::GatewayFeature gateway_{QStringLiteral("servers")};
    std::optional<VoiceSeat> voiceSeat_;
    // The newest loadServerAndSelect: only its reply is applied.
    std::uint64_t selection_ = 0;
};

extern const state::NotifierProvider<ServersController> serversControllerProvider;

// The open server's whole detail: the servers controller's part (the server's own fields) with the channels
// and categories of `serverChannelsProvider`, the members of `serverMembersProvider` and the roles of
// `serverRolesProvider`. For the readers that
// need them together (a user's rights read their member record and roles with the channel); a reader of one
// part watches that part's notifier. None without an open server.
extern const state::Provider<DetailPtr> activeServerDetailProvider;
// The open server as the user's own rights read it: the servers controller's part with the channels, the
// roles and only the user's member record, so that another member's presence or nickname leaves it as it is.
// None without an open server.
extern const state::Provider<DetailPtr> selfRightsDetailProvider;

// Whether the user may see the channel: the owner always; anyone else needs "view_channel" from the
// default role and the held roles, then the channel's role overwrites, then the member's own.
bool canViewChannel(const contracts::ServerDetailPayload& detail, const std::optional<QString>& userId,
                    const contracts::ChannelPayload& channel);
}  // namespace talemo::servers
