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
#include "core/state/single_flight.h"
#include "features/servers/channel_layout.h"
#include "features/servers/servers_state.h"

namespace talemo::contracts {
struct ReadySnapshot;
struct InviteJoinPayload;
struct InvitePayload;
}  // namespace talemo::contracts

namespace talemo::net {
struct RoleUpdate;
}

namespace talemo::servers {

// The user's own voice seat: the channel and its server.
struct VoiceSeat {
    QString channelId = {};
    QString serverId = {};

    bool operator==(const VoiceSeat&) const = default;
};

// Owns ServersState: the server list and the open server's detail; follows the gateway's
// server, channel, category, role, member and presence events; runs the server, channel, member and role
// operations.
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

    // ---- members
    QCoro::Task<> lookupMembers(QStringList userIds);
    QCoro::Task<std::vector<contracts::BanPayload>> loadBans(QString serverId);
    QCoro::Task<> banMember(QString serverId, QString userId, std::optional<QString> reason = std::nullopt);
    QCoro::Task<> kickMember(QString serverId, QString userId);
    QCoro::Task<> unbanMember(QString serverId, QString userId);
    QCoro::Task<> setMemberNickname(QString serverId, QString userId, std::optional<QString> nickname);
    QCoro::Task<> moveVoiceMember(QString serverId, QString userId, QString channelId);
    // Asks for the presence of the open server's first members when its detail came without it.
    QCoro::Task<> refreshPagePresence();
    // The member page (next pages and the search) is `memberPageProvider`'s (member_page.h).
    QCoro::Task<> searchMembersForMention(QString query);
    QCoro::Task<> setMemberVoiceMute(QString serverId, QString userId, bool muted);
    QCoro::Task<> setMemberRoles(QString serverId, QString userId, QStringList roleIds);

    // ---- roles
    QCoro::Task<contracts::RolePayload> createRole(QString serverId, QString name);
    QCoro::Task<> deleteRole(QString serverId, QString roleId);
    QCoro::Task<> updateRoles(QString serverId, std::vector<net::RoleUpdate> updates);
    QCoro::Task<> reorderRoles(QString serverId, QStringList orderedRoleIds);
    // A second call for the same role of the same server while one runs joins it.
    QCoro::Task<contracts::RolePayload> duplicateRole(QString serverId, QString roleId, QString name);

    const std::optional<VoiceSeat>& voiceSeat() const { return voiceSeat_; }
    // The server the main view shows, or none.
    std::optional<QString> shownServer() const;

private:
    void registerHandlers();
    void subscribe(const char* event, std::function<void(const Json&)> handler);
    std::optional<QString> viewedServer() const;
    std::optional<QString> selfId() const;
    void patchMember(const QString& serverId, const QString& userId,
                     const std::function<void(contracts::ServerMemberPayload&)>& change);
    bool holdsRole(const QString& serverId, const QString& roleId) const;
    void setMemberMute(const QString& serverId, const QString& userId, std::optional<bool> muted);
    void replaceRoles(const QString& serverId, const std::vector<contracts::RolePayload>& roles);
    void applyRolePositions(const QString& serverId, const std::vector<Json>& entries);
    void applyChannelCreatedIn(const QString& serverId, const contracts::ChannelPayload& channel);
    void applyChannelLocked(const QString& serverId, const contracts::ChannelPayload& channel);
    void appendServerUnlessKnown(const contracts::ServerPayload& server);
    void startDetailLoad(const QString& serverId);

    void onServerCreated(const Json& payload);
    void onServerUpdated(const Json& payload);
    void onServerDeleted(const Json& payload);
    void onChannelCreated(const Json& payload);
    void onChannelUpdated(const Json& payload);
    void onChannelDeleted(const Json& payload);
    void onChannelPermissionsUpdated(const Json& payload);
    void onMemberJoined(const Json& payload);
    void onMemberLeft(const Json& payload, bool counted);
    void onMemberUpdated(const Json& payload);
    void onVoiceMute(const Json& payload);
    void onMemberRolesUpdated(const Json& payload);
    void onRoleCreated(const Json& payload);
    void onRoleUpdated(const Json& payload);
    void onRoleDeleted(const Json& payload);
    void onRolesReordered(const Json& payload);
    void onChannelsReordered(const Json& payload);
    void onCategoryUpserted(const Json& payload);
    void onCategoryDeleted(const Json& payload);
    void onChannelsArranged(const Json& payload);
    void onServersReordered(const Json& payload);
    void onPresence(const Json& payload);
    void onUserUpdated(const Json& payload);

    net::GatewayFeature gateway_{QStringLiteral("servers")};
    QSet<QString> askedMembers_;
    std::map<QString, std::unique_ptr<state::SingleFlight<contracts::RolePayload>>> duplications_;
    std::optional<VoiceSeat> voiceSeat_;
    // The newest loadServerAndSelect: only its reply is applied.
    std::uint64_t selection_ = 0;
    // Per server, the newest arrangement started: an older one that fails does not roll back over it.
    std::map<QString, std::uint64_t> arrangements_;
    std::uint64_t arrangementCounter_ = 0;
};

extern const state::NotifierProvider<ServersController> serversControllerProvider;

// Whether the user may see the channel: the owner always; anyone else needs "view_channel" from the
// default role and the held roles, then the channel's role overwrites, then the member's own.
bool canViewChannel(const contracts::ServerDetailPayload& detail, const std::optional<QString>& userId,
                    const contracts::ChannelPayload& channel);
// The first-by-id merge: received members replace loaded ones in place, new ones are appended.
json::List<contracts::ServerMemberPayload> mergeMembers(
    const json::List<contracts::ServerMemberPayload>& current,
    const std::vector<contracts::ServerMemberPayload>& received);
// "server:member-joined" on a detail: a new member is appended and counted, a guest becoming a member is
// replaced in place and counted; otherwise the detail comes back unchanged (none).
std::optional<contracts::ServerDetailPayload> withMemberJoined(const contracts::ServerDetailPayload& detail,
                                                               const contracts::ServerMemberPayload& member);

}  // namespace talemo::servers
