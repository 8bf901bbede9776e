#include "features/servers/member_page.h"

#include <QHash>
#include <QSet>
#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/ops/member_ops.h"
#include "core/net/ops/member_results.gen.h"
#include "core/state/error_text.h"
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

const state::NotifierProvider<MemberPageController> memberPageProvider("memberPageProvider");

namespace {

// A member search text as the members operation takes it: none when empty.
std::optional<QString> searchTextOrNone(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// One members request of the page: its answer, or none after the failure is logged (while `alive`).
QCoro::Task<std::optional<contracts::ServerMembersPagePayload>> requestMembers(
    QCoro::Task<contracts::ServerMembersPagePayload> call, state::AliveToken alive, QString what) {
    try {
        contracts::ServerMembersPagePayload page = co_await std::move(call);
        co_return page;
    } catch (...) {
        if (alive) p::warn(what, std::current_exception());
    }
    co_return std::nullopt;
}

// Merges a received page of members into the open server's members, with its counts.
void mergePageIntoMembers(ServerMembersController& members, const QString& serverId,
                          const contracts::ServerMembersPagePayload& page,
                          const std::vector<ServerMemberPayload>& received) {
    members.merge(serverId, received, page.memberCount, page.onlineCount);
}

}  // namespace

bool MemberPageState::isActive(const ServerMembersState& members) const {
    return serverId && members.holds(serverId);
}

std::vector<ServerMemberPayload> MemberPageState::members(const ServerMembersState& members) const {
    const json::List<ServerMemberPayload>& all = members.members;
    if (ids.empty() || !isActive(members)) return all.toVector();
    QHash<QString, const ServerMemberPayload*> byId;
    byId.reserve(static_cast<qsizetype>(all.size()));
    for (const ServerMemberPayload& m : all) byId.insert(m.id, &m);
    std::vector<ServerMemberPayload> out;
    out.reserve(ids.size());
    for (const QString& id : ids) {
        if (const ServerMemberPayload* m = byId.value(id)) out.push_back(*m);
    }
    return out;
}

QString MemberPageState::activeQuery(const ServerMembersState& members) const {
    return isActive(members) ? query : QString();
}

bool MemberPageState::hasMore(const ServerMembersState& members) const {
    return next.has_value() && isActive(members);
}

MemberPageState MemberPageController::build() {
    gateway_.attach(ref());  // the subscriptions end with this build
    gateway_.on("server:member-joined",
                p::guardedHandler(aliveToken(), [this](const Json& e) { onMemberJoined(e); }));
    gateway_.on("server:member-left",
                p::guardedHandler(aliveToken(), [this](const Json& e) { onMemberLeft(e); }));
    gateway_.on("server:member-banned",
                p::guardedHandler(aliveToken(), [this](const Json& e) { onMemberLeft(e); }));
    return {};
}

void MemberPageController::start(const ServerDetailPayload& detail) {
    MemberPageState next;
    std::vector<QString> ids;
    ids.reserve(detail.members.size());
    for (const ServerMemberPayload& m : detail.members) ids.push_back(m.id);
    next.serverId = detail.id;
    next.ids = std::move(ids);
    next.next = detail.membersNext;
    setState(std::move(next));
}

QCoro::Task<> MemberPageController::loadMore() {
    const OpenServerPtr detail = ref().read(serversControllerProvider).openServer;
    if (!detail || !state().hasMore(ref().read(serverMembersProvider)) || state().loading) co_return;
    const state::AliveToken alive = aliveToken();
    const QString serverId = detail->id;
    const std::optional<QString> cursor = state().next;
    const QString query = state().query;
    {
        MemberPageState next = state();
        next.loading = true;
        setState(std::move(next));
    }
    QCoro::Task<std::optional<contracts::ServerMembersPagePayload>> request =
        requestMembers(ref()
                           .read(net::memberOpsProvider)
                           .serverMembers(serverId, cursor, std::nullopt, searchTextOrNone(query)),
                       alive, QStringLiteral("members.page"));
    auto paging = state::owned(alive, std::move(request));
    const std::optional<contracts::ServerMembersPagePayload> page = co_await paging;
    MemberPageState next = state();
    next.loading = false;
    const OpenServerPtr now = ref().read(serversControllerProvider).openServer;
    if (!page || !now || now->id != serverId) {
        setState(std::move(next));
        co_return;
    }
    const std::vector<ServerMemberPayload> received = page->members.toVector();
    ServerMembersController& members = ref().read(serverMembersProvider.notifier());
    mergePageIntoMembers(members, serverId, *page, received);
    QSet<QString> listed(next.ids.begin(), next.ids.end());
    json::List<QString> ids = next.ids;
    for (const ServerMemberPayload& m : received) {
        if (listed.contains(m.id)) continue;
        listed.insert(m.id);
        ids = ids.appended(m.id);
    }
    next.ids = std::move(ids);
    next.next = page->next;
    next.serverId = serverId;
    setState(std::move(next));
    state::spawnFor(aliveToken())(members.refreshPagePresence(), QStringLiteral("servers"));
}

QCoro::Task<> MemberPageController::search(QString query) {
    const OpenServerPtr detail = ref().read(serversControllerProvider).openServer;
    if (!detail) co_return;
    const QString text = query.trimmed();
    if (text == state().query && !state().loading && !text.isEmpty()) co_return;
    const state::AliveToken alive = aliveToken();
    const QString serverId = detail->id;
    {
        MemberPageState next = state();
        next.query = text;
        next.loading = true;
        setState(std::move(next));
    }
    QCoro::Task<std::optional<contracts::ServerMembersPagePayload>> request =
        requestMembers(ref()
                           .read(net::memberOpsProvider)
                           .serverMembers(serverId, std::nullopt, std::nullopt, searchTextOrNone(text)),
                       alive, QStringLiteral("members.search"));
    auto searching = state::owned(alive, std::move(request));
    const std::optional<contracts::ServerMembersPagePayload> page = co_await searching;
    MemberPageState next = state();
    if (!page) {
        next.loading = false;
        setState(std::move(next));
        co_return;
    }
    // A newer search decides; an answer for another server is dropped.
    const OpenServerPtr now = ref().read(serversControllerProvider).openServer;
    if (!now || now->id != serverId || next.query != text) co_return;
    const std::vector<ServerMemberPayload> received = page->members.toVector();
    mergePageIntoMembers(ref().read(serverMembersProvider.notifier()), serverId, *page, received);
    std::vector<QString> ids;
    ids.reserve(received.size());
    for (const ServerMemberPayload& m : received) ids.push_back(m.id);
    next.loading = false;
    next.ids = std::move(ids);
    next.next = page->next;
    next.serverId = serverId;
    setState(std::move(next));
}

void MemberPageController::onMemberJoined(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    if (!serverId || !p::holdsMemberRecord(payload)) return;
    const QString memberId = ServerMemberPayload::fromJson(payload).id;
    const ServersState& servers = ref().read(serversControllerProvider);
    // The user's own join of a server not yet listed reloads the list; the page stays.
    const accounts::AuthState& auth = ref().read(accounts::authControllerProvider);
    if (auth.user && auth.user->id == memberId && !servers.knows(*serverId)) return;
    if (servers.activeServerId() != *serverId) return;
    if (std::find(state().ids.begin(), state().ids.end(), memberId) != state().ids.end()) return;
    MemberPageState next = state();
    next.ids = next.ids.appended(memberId);
    setState(std::move(next));
}

void MemberPageController::onMemberLeft(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> userId = p::text(payload, "userId");
    if (!serverId || !userId) return;
    const accounts::AuthState& auth = ref().read(accounts::authControllerProvider);
    if (auth.user && auth.user->id == *userId) return;
    const ServersState& servers = ref().read(serversControllerProvider);
    if (servers.activeServerId() != *serverId) return;
    std::vector<QString> page;
    for (const QString& id : state().ids) {
        if (id != *userId) page.push_back(id);
    }
    if (page.size() == state().ids.size()) return;
    MemberPageState next = state();
    next.ids = std::move(page);
    setState(std::move(next));
}

}  // namespace talemo::servers
