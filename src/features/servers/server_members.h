#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"

namespace talemo::servers {

// The loaded members of the open server with its member and online counts. A presence change, a nickname
// or a role given to someone replaces that member's entry here and nothing else of the open server.
struct ServerMembersState {
    std::optional<QString> serverId = std::nullopt;
    json::List<contracts::ServerMemberPayload> members = {};
    std::optional<std::int64_t> memberCount = std::nullopt;
    std::optional<std::int64_t> onlineCount = std::nullopt;

    // The list by its storage: a change replaces the entries it touched and shares the rest.
    bool operator==(const ServerMembersState&) const = default;

    // Whether the members are those of that server.
    bool holds(const std::optional<QString>& id) const { return id && serverId == id; }
    // The member count as the server sent it, else the loaded members.
    std::int64_t count() const;
    const contracts::ServerMemberPayload* find(const QString& userId) const;
};

// Owns the open server's members: starts them from a loaded detail, follows the member, voice mute, member
// role, presence and user events, and runs the member operations (look-ups, bans, kicks, nicknames, voice
// moves and mutes, the roles given to a member).
class ServerMembersController : public state::Notifier<ServerMembersState> {
public:
    ServerMembersState build() override;

    // A freshly loaded detail replaces the members with its own.
    void start(const contracts::ServerDetailPayload& detail);
    void clear();
    // Received members replace loaded ones in place, new ones are appended; the counts are replaced when
    // given.
    void merge(const QString& serverId, const std::vector<contracts::ServerMemberPayload>& received,
               std::optional<std::optional<std::int64_t>> memberCount = std::nullopt,
               std::optional<std::optional<std::int64_t>> onlineCount = std::nullopt);
    // The members lose that role (a role of the server was deleted).
    void dropRole(const QString& serverId, const QString& roleId);
    // Whether the user holds that role in that server.
    bool holdsRole(const QString& serverId, const std::optional<QString>& userId,
                   const QString& roleId) const;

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
    // Optimistic: shown at once, the member's flag put back on failure (then rethrown).
    QCoro::Task<> setMemberVoiceMute(QString serverId, QString userId, bool muted);
    // Answers the member's roles as the server stored them.
    QCoro::Task<QStringList> setMemberRoles(QString serverId, QString userId, QStringList roleIds);

private:
    void subscribe(const char* event, std::function<void(const Json&)> handler);
    std::optional<QString> selfId() const;
    // Changes the one member's entry when the members are that server's.
    void patchMember(const QString& serverId, const QString& userId,
                     const std::function<void(contracts::ServerMemberPayload&)>& change);
    void setMemberMute(const QString& serverId, const QString& userId, std::optional<bool> muted);

    void onMemberJoined(const Json& payload);
    void onMemberLeft(const Json& payload, bool counted);
    void onMemberUpdated(const Json& payload);
    void onVoiceMute(const Json& payload);
    void onMemberRolesUpdated(const Json& payload);
    void onPresence(const Json& payload);
    void onUserUpdated(const Json& payload);

    net::GatewayFeature gateway_{QStringLiteral("serverMembers")};
    QSet<QString> askedMembers_;
    // Whether the open server's detail said its presence is live (no presence query needed).
    std::optional<bool> presenceLive_;
};

extern const state::NotifierProvider<ServerMembersController> serverMembersProvider;

// The first-by-id merge: received members replace loaded ones in place, new ones are appended.
json::List<contracts::ServerMemberPayload> mergeMembers(
    const json::List<contracts::ServerMemberPayload>& current,
    const std::vector<contracts::ServerMemberPayload>& received);
// "server:member-joined" on a detail: a new member is appended and counted, a guest becoming a member is
// replaced in place and counted; otherwise the detail comes back unchanged (none).
std::optional<contracts::ServerDetailPayload> withMemberJoined(const contracts::ServerDetailPayload& detail,
                                                               const contracts::ServerMemberPayload& member);

}  // namespace talemo::servers
