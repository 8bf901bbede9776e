#include "features/servers/server_members.h"

#include <QHash>
#include <map>

#include "core/contracts/user.gen.h"
#include "core/json/failures.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/member_ops.h"
#include "core/net/ops/member_results.gen.h"
#include "core/net/ops/people_ops.h"
#include "core/net/ops/voice_ops.h"
#include "core/state/error_text.h"
#include "core/state/optimistic.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_payload.h"

namespace talemo::servers {

using contracts::ServerDetailPayload;
using contracts::ServerMemberPayload;
namespace p = payload;
using payload::warn;

const state::NotifierProvider<ServerMembersController> serverMembersProvider("serverMembersProvider");

namespace {

// A member record sent at the top level of an event.
std::optional<ServerMemberPayload> memberOf(const Json& map) {
    if (!p::holdsMemberRecord(map)) return std::nullopt;
    return ServerMemberPayload::fromJson(map);
}

bool isFourDigits(const QString& text) {
    if (text.size() != 4) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

std::int64_t ServerMembersState::count() const {
    return memberCount.value_or(static_cast<std::int64_t>(members.size()));
}

const ServerMemberPayload* ServerMembersState::find(const QString& userId) const {
    for (const ServerMemberPayload& m : members) {
        if (m.id == userId) return &m;
    }
    return nullptr;
}

ServerMembersState ServerMembersController::build() {
    gateway_.attach(ref());  // the subscriptions end with this build
    subscribe("server:member-joined", [this](const Json& e) { onMemberJoined(e); });
    subscribe("server:member-left", [this](const Json& e) { onMemberLeft(e, true); });
    subscribe("server:member-banned", [this](const Json& e) { onMemberLeft(e, false); });
    subscribe("server:member-updated", [this](const Json& e) { onMemberUpdated(e); });
    subscribe("server:voice-mute", [this](const Json& e) { onVoiceMute(e); });
    subscribe("member:roles-updated", [this](const Json& e) { onMemberRolesUpdated(e); });
    subscribe("presence:update", [this](const Json& e) { onPresence(e); });
    subscribe("user:updated", [this](const Json& e) { onUserUpdated(e); });
    return {};
}

// A payload that is not an object, holds a value of the wrong kind or is not the record the event names is
// dropped without a word; any other failure is logged by the feature's guard.
void ServerMembersController::subscribe(const char* event, std::function<void(const Json&)> handler) {
    gateway_.on(event, p::guardedHandler(aliveToken(), std::move(handler)));
}

std::optional<QString> ServerMembersController::selfId() const {
    const accounts::AuthState& auth = ref().read(accounts::authControllerProvider);
    if (!auth.user) return std::nullopt;
    return auth.user->id;
}

void ServerMembersController::start(const ServerDetailPayload& detail) {
    const QString prefix = detail.id + QLatin1Char(':');
    for (auto it = askedMembers_.begin(); it != askedMembers_.end();) {
        it = it->startsWith(prefix) ? askedMembers_.erase(it) : std::next(it);
    }
    presenceLive_ = detail.presenceLive;
    setState(ServerMembersState{.serverId = detail.id,
                                .members = detail.members,
                                .memberCount = detail.memberCount,
                                .onlineCount = detail.onlineCount});
}

void ServerMembersController::clear() {
    if (state().serverId) setState({});
}

void ServerMembersController::merge(const QString& serverId, const std::vector<ServerMemberPayload>& received,
                                    std::optional<std::optional<std::int64_t>> memberCount,
                                    std::optional<std::optional<std::int64_t>> onlineCount) {
    if (state().serverId != serverId) return;
    ServerMembersState next = state();
    next.members = mergeMembers(next.members, received);
    if (memberCount) next.memberCount = *memberCount;
    if (onlineCount) next.onlineCount = *onlineCount;
    setState(std::move(next));
}

void ServerMembersController::patchMember(const QString& serverId, const QString& userId,
                                          const std::function<void(ServerMemberPayload&)>& change) {
    if (state().serverId != serverId) return;
    const json::List<ServerMemberPayload>& members = state().members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].id != userId) continue;
        ServerMemberPayload m = members[i];
        change(m);
        ServerMembersState next = state();
        next.members = members.replacedAt(i, std::move(m));
        setState(std::move(next));
        return;
    }
}

void ServerMembersController::dropRole(const QString& serverId, const QString& roleId) {
    if (state().serverId != serverId) return;
    json::List<ServerMemberPayload> members = state().members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const json::List<QString>& ids = members[i].roleIds;
        if (std::find(ids.begin(), ids.end(), roleId) == ids.end()) continue;
        ServerMemberPayload m = members[i];
        std::vector<QString> kept;
        for (const QString& id : ids) {
            if (id != roleId) kept.push_back(id);
        }
        m.roleIds = std::move(kept);
        members = members.replacedAt(i, std::move(m));
    }
    if (members == state().members) return;
    ServerMembersState next = state();
    next.members = std::move(members);
    setState(std::move(next));
}

bool ServerMembersController::holdsRole(const QString& serverId, const std::optional<QString>& userId,
                                        const QString& roleId) const {
    if (!userId || state().serverId != serverId) return false;
    const ServerMemberPayload* m = state().find(*userId);
    return m && std::find(m->roleIds.begin(), m->roleIds.end(), roleId) != m->roleIds.end();
}

// ---- events

void ServerMembersController::onMemberJoined(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<ServerMemberPayload> member = memberOf(payload);
    if (!member) return;
    const ServersState& servers = ref().read(serversControllerProvider);
    // The user's own join of a server not yet listed reloads the list (the servers controller's).
    if (serverId && member->id == selfId() && !servers.knows(*serverId)) return;
    if (!serverId || !state().holds(serverId) || servers.activeServerId() != serverId) return;
    ServerDetailPayload members;
    members.members = state().members;
    members.memberCount = state().memberCount;
    std::optional<ServerDetailPayload> joined = withMemberJoined(members, *member);
    if (!joined) return;
    ServerMembersState next = state();
    next.members = std::move(joined->members);
    next.memberCount = joined->memberCount;
    setState(std::move(next));
}

void ServerMembersController::onMemberLeft(const Json& payload, bool counted) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (!serverId || !userId) return;
    // The user's own leave takes the server away (the servers controller's).
    if (userId == selfId()) return;
    if (!state().holds(serverId)) return;
    const ServerMembersState& now = state();
    // Whether the count includes the one leaving: a listed non-guest, or an unlisted one while the listed
    // non-guests are fewer than the count.
    bool countHolds = false;
    if (now.memberCount) {
        std::int64_t members = 0;
        bool found = false;
        for (const ServerMemberPayload& m : now.members) {
            if (m.id == *userId) {
                countHolds = !m.guest;
                found = true;
                break;
            }
            if (!m.guest) ++members;
        }
        if (!found) countHolds = members < *now.memberCount;
    }
    ServerMembersState next = now;
    std::vector<ServerMemberPayload> members;
    for (const ServerMemberPayload& m : now.members) {
        if (m.id != *userId) members.push_back(m);
    }
    next.members = std::move(members);
    if (counted && countHolds) next.memberCount = std::max<std::int64_t>(0, *next.memberCount - 1);
    setState(std::move(next));
}

void ServerMembersController::onMemberUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (!serverId || !userId) return;
    const bool hasStatus = p::has(payload, "status");
    const std::optional<QString> status = p::text(payload, "status");
    const bool hasNickname = p::has(payload, "nickname");
    const std::optional<QString> nickname = p::text(payload, "nickname");
    const bool hasMuted = p::has(payload, "voiceMuted");
    const std::optional<bool> muted = p::flag(payload, "voiceMuted");
    std::optional<QStringList> roleIds;
    if (const Json* v = p::find(payload, "roleIds"); v && v->is_array()) roleIds = p::texts(*v);
    const std::optional<QString> displayName = p::text(payload, "displayName");
    const std::optional<QString> username = p::text(payload, "username");
    const bool hasAvatar = p::has(payload, "avatarId");
    const std::optional<QString> avatar = p::text(payload, "avatarId");
    patchMember(*serverId, *userId, [&](ServerMemberPayload& m) {
        if (hasStatus) m.status = status;
        if (hasNickname) m.nickname = nickname;
        if (hasMuted) m.voiceMuted = muted;
        if (roleIds) m.roleIds = p::listOf(*roleIds);
        m.displayName = displayName.value_or(m.username);
        if (username) m.username = *username;
        if (hasAvatar) m.avatarId = avatar;
    });
}

void ServerMembersController::onVoiceMute(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (!serverId || !userId) return;
    const Json* v = p::find(payload, "voiceMuted");
    const bool muted = v && v->is_boolean() && v->get<bool>();
    patchMember(*serverId, *userId, [muted](ServerMemberPayload& m) { m.voiceMuted = muted; });
}

void ServerMembersController::onMemberRolesUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    const Json* list = p::find(payload, "roleIds");
    if (list && !list->is_null() && !list->is_array()) throw p::MalformedEvent();
    if (!serverId || !userId || !list || list->is_null()) return;
    const QStringList roleIds = p::texts(*list);
    patchMember(*serverId, *userId, [&roleIds](ServerMemberPayload& m) { m.roleIds = p::listOf(roleIds); });
    if (userId == selfId()) ref().read(serversControllerProvider.notifier()).refreshMyPermissions(serverId);
}

void ServerMembersController::onPresence(const Json& payload) {
    const std::optional<QString> userId = p::text(payload, "userId");
    const std::optional<QString> status = p::text(payload, "status");
    const std::optional<QString> lastSeen = p::text(payload, "lastSeenAt");
    if (!userId || !state().serverId) return;
    patchMember(*state().serverId, *userId, [&](ServerMemberPayload& m) {
        m.status = status;
        m.lastSeenAt = status == QStringLiteral("offline") ? lastSeen : std::nullopt;
    });
}

void ServerMembersController::onUserUpdated(const Json& payload) {
    for (const char* key : {"id", "username", "displayName"}) {
        const Json* v = p::find(payload, key);
        if (!v || !v->is_string()) return;
    }
    const contracts::UserPayload user = contracts::UserPayload::fromJson(payload);
    if (!state().serverId) return;
    patchMember(*state().serverId, user.id, [&user](ServerMemberPayload& m) {
        m.username = user.username;
        m.displayName = user.username;
        if (isFourDigits(user.discriminator) && user.discriminator != QStringLiteral("0000")) {
            m.discriminator = user.discriminator;
        }
        m.avatarId = user.avatarId;
        if (user.status) m.status = user.status;
    });
}

// ---- operations

QCoro::Task<std::vector<contracts::BanPayload>> ServerMembersController::loadBans(QString serverId) {
    return ref().read(net::memberOpsProvider).listBans(serverId);
}

QCoro::Task<> ServerMembersController::banMember(QString serverId, QString userId,
                                                 std::optional<QString> reason) {
    QCoro::Task<net::MemberRef> call = ref().read(net::memberOpsProvider).banMember(serverId, userId, reason);
    co_await std::move(call);
}

QCoro::Task<> ServerMembersController::kickMember(QString serverId, QString userId) {
    QCoro::Task<net::MemberRef> call = ref().read(net::memberOpsProvider).kickServerMember(serverId, userId);
    co_await std::move(call);
}

QCoro::Task<> ServerMembersController::unbanMember(QString serverId, QString userId) {
    QCoro::Task<net::MemberRef> call = ref().read(net::memberOpsProvider).unbanMember(serverId, userId);
    co_await std::move(call);
}

QCoro::Task<> ServerMembersController::setMemberNickname(QString serverId, QString userId,
                                                         std::optional<QString> nickname) {
    QCoro::Task<net::MemberNickname> call =
        ref().read(net::memberOpsProvider).setMemberNickname(serverId, userId, nickname);
    co_await std::move(call);
}

QCoro::Task<> ServerMembersController::moveVoiceMember(QString serverId, QString userId, QString channelId) {
    return ref().read(net::voiceOpsProvider).moveVoiceMember(serverId, userId, channelId);
}

QCoro::Task<> ServerMembersController::lookupMembers(QStringList userIds) {
    const std::optional<QString> open = ref().read(serversControllerProvider).activeServerId();
    if (!open || !state().holds(open)) co_return;
    const QString serverId = *open;
    QSet<QString> loaded;
    for (const ServerMemberPayload& m : state().members) loaded.insert(m.id);
    QStringList ask;
    QSet<QString> seen;
    for (const QString& id : userIds) {
        if (id.isEmpty() || seen.contains(id) || loaded.contains(id)) continue;
        seen.insert(id);
        const QString key = serverId + QLatin1Char(':') + id;
        if (askedMembers_.contains(key)) continue;
        askedMembers_.insert(key);
        ask.push_back(id);
    }
    if (ask.isEmpty()) co_return;
    std::vector<ServerMemberPayload> found;
    std::exception_ptr failure;
    try {
        auto call =
            state::owned(aliveToken(), ref().read(net::memberOpsProvider).serverMemberLookup(serverId, ask));
        found = co_await call;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(QStringLiteral("members.lookup"), failure);
        for (const QString& id : ask) askedMembers_.remove(serverId + QLatin1Char(':') + id);
        co_return;
    }
    if (found.empty()) co_return;
    merge(serverId, found);
}

QCoro::Task<> ServerMembersController::refreshPagePresence() {
    const std::optional<QString> open = ref().read(serversControllerProvider).activeServerId();
    if (!open || !state().holds(open) || presenceLive_ != false) co_return;
    const QString serverId = *open;
    QStringList ids;
    for (const ServerMemberPayload& m : state().members) {
        if (ids.size() >= 100) break;
        ids.push_back(m.id);
    }
    if (ids.isEmpty()) co_return;
    std::map<QString, QString> statuses;
    try {
        auto call = state::owned(aliveToken(), ref().read(net::peopleOpsProvider).presenceQuery(ids));
        statuses = co_await call;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        warn(QStringLiteral("presence.query"), std::current_exception());
        co_return;
    }
    if (statuses.empty() || state().serverId != serverId) co_return;
    json::List<ServerMemberPayload> members = state().members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto it = statuses.find(members[i].id);
        if (it == statuses.end()) continue;
        ServerMemberPayload m = members[i];
        m.status = it->second;
        members = members.replacedAt(i, std::move(m));
    }
    ServerMembersState next = state();
    next.members = std::move(members);
    setState(std::move(next));
}

QCoro::Task<> ServerMembersController::searchMembersForMention(QString query) {
    const std::optional<QString> open = ref().read(serversControllerProvider).activeServerId();
    const QString text = query.trimmed();
    if (!open || text.isEmpty()) co_return;
    const QString serverId = *open;
    std::optional<contracts::ServerMembersPagePayload> page;
    try {
        auto call = state::owned(
            aliveToken(), ref().read(net::memberOpsProvider).serverMembers(serverId, std::nullopt, 25, text));
        page.emplace(co_await call);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        warn(QStringLiteral("members.mention"), std::current_exception());
        co_return;
    }
    if (page->members.empty()) co_return;
    merge(serverId, page->members.toVector());
}

void ServerMembersController::setMemberMute(const QString& serverId, const QString& userId,
                                            std::optional<bool> muted) {
    patchMember(serverId, userId, [muted](ServerMemberPayload& m) { m.voiceMuted = muted; });
}

QCoro::Task<> ServerMembersController::setMemberVoiceMute(QString serverId, QString userId, bool muted) {
    const state::AliveToken alive = aliveToken();
    // The value to restore when the change fails: the member's flag before it.
    std::optional<bool> before;
    if (state().serverId == serverId) {
        if (const ServerMemberPayload* m = state().find(userId)) before = m->voiceMuted;
    }
    setMemberMute(serverId, userId, muted);
    QCoro::Task<net::MemberVoiceMute> call = state::withRollback(
        alive, ref().read(net::memberOpsProvider).setMemberVoiceMute(serverId, userId, muted),
        [this, serverId, userId, before] { setMemberMute(serverId, userId, before); });
    auto muting = state::owned(alive, std::move(call));
    const net::MemberVoiceMute answer = co_await muting;
    setMemberMute(serverId, userId, answer.voiceMuted);
}

QCoro::Task<QStringList> ServerMembersController::setMemberRoles(QString serverId, QString userId,
                                                                 QStringList roleIds) {
    auto call = state::owned(aliveToken(),
                             ref().read(net::memberOpsProvider).setMemberRoles(serverId, userId, roleIds));
    const net::MemberRoles stored = co_await call;
    QStringList now;
    for (const QString& id : stored.roleIds) now << id;
    patchMember(serverId, userId, [&now](ServerMemberPayload& m) { m.roleIds = p::listOf(now); });
    co_return now;
}

// ---- helpers

json::List<ServerMemberPayload> mergeMembers(const json::List<ServerMemberPayload>& current,
                                             const std::vector<ServerMemberPayload>& received) {
    json::List<ServerMemberPayload> out = current;
    QHash<QString, std::size_t> index;
    for (std::size_t i = 0; i < out.size(); ++i) index.insert(out[i].id, i);
    for (const ServerMemberPayload& m : received) {
        if (const auto it = index.constFind(m.id); it != index.constEnd()) {
            out = out.replacedAt(*it, m);
        } else {
            index.insert(m.id, out.size());
            out = out.appended(m);
        }
    }
    return out;
}

std::optional<ServerDetailPayload> withMemberJoined(const ServerDetailPayload& detail,
                                                    const ServerMemberPayload& member) {
    const auto counted = [&detail] {
        return detail.memberCount.value_or(static_cast<std::int64_t>(detail.members.size())) + 1;
    };
    for (std::size_t i = 0; i < detail.members.size(); ++i) {
        const ServerMemberPayload& listed = detail.members[i];
        if (listed.id != member.id) continue;
        if (!listed.guest || member.guest) return std::nullopt;
        ServerDetailPayload out = detail;
        out.memberCount = counted();
        out.members = detail.members.replacedAt(i, member);
        return out;
    }
    ServerDetailPayload out = detail;
    out.memberCount = counted();
    out.members = detail.members.appended(member);
    return out;
}

}  // namespace talemo::servers
