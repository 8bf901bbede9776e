// The operations of the servers controller: servers, categories and channels, arrangement, members, roles.
#include <QHash>
#include <nlohmann/json.hpp>

#include "core/contracts/invite.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/member_ops.h"
#include "core/net/ops/member_results.gen.h"
#include "core/net/ops/people_ops.h"
#include "core/net/ops/server_ops.h"
#include "core/net/ops/server_results.gen.h"
#include "core/net/ops/voice_ops.h"
#include "core/net/rest/error_text.h"
#include "core/state/optimistic.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/servers/name_rules.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_payload.h"
#include "features/view/view_controller.h"

namespace talemo::servers {

using contracts::ChannelCategoryPayload;
using contracts::ChannelPayload;
using contracts::RolePayload;
using contracts::ServerDetailPayload;
using contracts::ServerMemberPayload;
using contracts::ServerPayload;

namespace {

void warn(const QString& what, const std::exception_ptr& error) {
    logging::AppLogger::root().warning(QStringLiteral("servers ") + what + QStringLiteral(".error: ") +
                                       net::errorText(error));
}

}  // namespace

// ---- servers

QCoro::Task<ServerPayload> ServersController::createServer(QString name, bool landOnChannel) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<ServerPayload> call = ref().read(net::serverOpsProvider).createServer(name);
    const ServerPayload server = co_await std::move(call);
    if (!alive) co_return server;
    appendServerUnlessKnown(server);
    QCoro::Task<> select = loadServerAndSelect(server.id, std::nullopt, landOnChannel);
    co_await std::move(select);
    co_return server;
}

QCoro::Task<> ServersController::renameServer(QString serverId, QString name) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<ServerPayload> call =
        ref().read(net::serverOpsProvider).renameServer(serverId, normalizeServerName(name));
    const ServerPayload server = co_await std::move(call);
    if (!alive) co_return;
    ServersState next = state();
    std::vector<ServerPayload> servers = next.servers.toVector();
    for (ServerPayload& s : servers) {
        if (s.id == server.id) s.name = server.name;
    }
    next.servers = std::move(servers);
    setState(std::move(next));
    updateActive(serverId, [&server](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        out.name = server.name;
        return out;
    });
}

QCoro::Task<> ServersController::updateServerIcon(QString serverId, QString mediaId) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<ServerPayload> call = ref().read(net::serverOpsProvider).updateServerIcon(serverId, mediaId);
    const ServerPayload server = co_await std::move(call);
    if (!alive) co_return;
    ServersState next = state();
    std::vector<ServerPayload> servers = next.servers.toVector();
    for (ServerPayload& s : servers) {
        if (s.id == server.id) s = server;
    }
    next.servers = std::move(servers);
    setState(std::move(next));
    updateActive(serverId, [&server](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        out.iconId = server.iconId;
        return out;
    });
}

QCoro::Task<> ServersController::deleteServer(QString serverId) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<QString> call = ref().read(net::serverOpsProvider).deleteServer(serverId);
    co_await std::move(call);
    if (alive) leaveServerLocally(serverId);
}

QCoro::Task<> ServersController::leaveServer(QString serverId) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<QString> call = ref().read(net::serverOpsProvider).leaveServer(serverId);
    co_await std::move(call);
    if (alive) leaveServerLocally(serverId);
}

QCoro::Task<contracts::InviteJoinPayload> ServersController::joinByInvite(QString code, bool landOnChannel) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<contracts::InviteJoinPayload> call = ref().read(net::memberOpsProvider).joinInvite(code);
    const contracts::InviteJoinPayload joined = co_await std::move(call);
    if (!alive) co_return joined;
    appendServerUnlessKnown(ServerPayload{
        .id = joined.id, .name = joined.name, .ownerId = joined.ownerId, .iconId = joined.iconId});
    QCoro::Task<> select = loadServerAndSelect(joined.id, joined.landingChannelId, landOnChannel);
    co_await std::move(select);
    co_return joined;
}

QCoro::Task<> ServersController::openCallRoomServer(QString serverId, QString name) {
    appendServerUnlessKnown(ServerPayload{.id = serverId, .name = name});
    QCoro::Task<> select = loadServerAndSelect(serverId, std::nullopt, false);
    co_await std::move(select);
}

QCoro::Task<contracts::InvitePayload> ServersController::createInvite(
    QString serverId, net::MemberOps::CreateInviteOptions options) {
    return ref().read(net::memberOpsProvider).createInvite(serverId, std::move(options));
}

void ServersController::applyInviteState(const QString& serverId,
                                         std::optional<std::optional<QString>> invitesPausedUntil,
                                         std::optional<std::optional<QString>> vanityCode) {
    ServersState next = state();
    std::vector<ServerPayload> servers = next.servers.toVector();
    for (ServerPayload& s : servers) {
        if (s.id != serverId) continue;
        if (invitesPausedUntil) s.invitesPausedUntil = *invitesPausedUntil;
        if (vanityCode) s.vanityCode = *vanityCode;
    }
    next.servers = std::move(servers);
    if (next.activeDetail && next.activeDetail->id == serverId) {
        ServerDetailPayload d = *next.activeDetail;
        if (invitesPausedUntil) d.invitesPausedUntil = *invitesPausedUntil;
        if (vanityCode) d.vanityCode = *vanityCode;
        next.activeDetail = shareDetail(std::move(d));
    }
    setState(std::move(next));
}

QCoro::Task<> ServersController::reorderServers(QStringList orderedIds) {
    const state::AliveToken alive = aliveToken();
    applyServerOrder(orderedIds);
    const net::ServerOps ops = ref().read(net::serverOpsProvider);
    std::exception_ptr failure;
    try {
        QCoro::Task<QStringList> call = ops.reorderServers(orderedIds);
        const QStringList answer = co_await std::move(call);
        if (!alive) co_return;
        applyServerOrder(answer);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) std::rethrow_exception(failure);
    warn(QStringLiteral("reorderServers"), failure);
    try {
        QCoro::Task<std::vector<ServerPayload>> reload = ops.listServers();
        const std::vector<ServerPayload> list = co_await std::move(reload);
        if (alive) applyServers(list);
    } catch (...) {
        // The reload is a best effort; the caller gets the reorder's failure.
    }
    std::rethrow_exception(failure);
}

// ---- categories and channels

QCoro::Task<ChannelPayload> ServersController::createChannel(QString serverId, QString name,
                                                             std::optional<QString> categoryId,
                                                             bool createsRooms, QString type) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<ChannelPayload> call =
        ref().read(net::serverOpsProvider).createChannel(serverId, name, type, categoryId, createsRooms);
    const ChannelPayload channel = co_await std::move(call);
    if (!alive) co_return channel;
    applyChannelCreatedIn(serverId, channel);
    if (channel.type == QStringLiteral("text") || channel.type == QStringLiteral("control")) {
        ref().read(view::viewControllerProvider.notifier()).selectTextChannel(channel.id);
    }
    co_return channel;
}

void ServersController::applyChannelCreated(const ChannelPayload& channel) {
    if (const std::optional<QString> id = state().activeServerId()) applyChannelCreatedIn(*id, channel);
}

QCoro::Task<ChannelCategoryPayload> ServersController::createCategory(QString serverId, QString name) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<ChannelCategoryPayload> call =
        ref().read(net::serverOpsProvider).createCategory(serverId, name);
    const ChannelCategoryPayload category = co_await std::move(call);
    if (alive)
        updateActive(serverId, [&](const ServerDetailPayload& d) { return withCategory(d, category); });
    co_return category;
}

QCoro::Task<> ServersController::renameCategory(QString serverId, QString categoryId, QString name) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<ChannelCategoryPayload> call =
        ref().read(net::serverOpsProvider).renameCategory(serverId, categoryId, name);
    const ChannelCategoryPayload category = co_await std::move(call);
    if (alive)
        updateActive(serverId, [&](const ServerDetailPayload& d) { return withCategory(d, category); });
}

QCoro::Task<> ServersController::deleteCategory(QString serverId, QString categoryId) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<> call = ref().read(net::serverOpsProvider).deleteCategory(serverId, categoryId);
    co_await std::move(call);
    if (alive)
        updateActive(serverId, [&](const ServerDetailPayload& d) { return withoutCategory(d, categoryId); });
}

QCoro::Task<> ServersController::deleteChannel(QString serverId, QString channelId) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<net::DeletedChannel> call =
        ref().read(net::serverOpsProvider).deleteChannel(serverId, channelId);
    co_await std::move(call);
    if (alive) applyChannelDeleted(serverId, channelId);
}

void ServersController::applyChannelDeleted(const QString& serverId, const QString& channelId) {
    const bool applied = updateActive(serverId, [&channelId](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        std::vector<ChannelPayload> kept;
        for (const ChannelPayload& c : d.channels) {
            if (c.id != channelId) kept.push_back(c);
        }
        out.channels = std::move(kept);
        return out;
    });
    if (!applied) return;
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (v.view != view::AppView::server || v.serverId != serverId || v.channelId != channelId) return;
    std::optional<QString> landing;
    for (const ChannelPayload& c : state().channels()) {
        if (c.type == QStringLiteral("text")) {
            landing = c.id;
            break;
        }
    }
    ref().read(view::viewControllerProvider.notifier()).selectServer(serverId, landing);
}

void ServersController::applyControlState(const QString& channelId, const QString& controlState) {
    const DetailPtr detail = state().activeDetail;
    if (!detail) return;
    for (std::size_t i = 0; i < detail->channels.size(); ++i) {
        const ChannelPayload& c = detail->channels[i];
        if (c.id != channelId) continue;
        if (c.controlState == controlState) return;
        ChannelPayload changed = c;
        changed.controlState = controlState;
        ServerDetailPayload d = *detail;
        d.channels = detail->channels.replacedAt(i, std::move(changed));
        ServersState next = state();
        next.activeDetail = shareDetail(std::move(d));
        setState(std::move(next));
        return;
    }
}

void ServersController::dropChannel(const QString& channelId) {
    const DetailPtr detail = state().activeDetail;
    if (!detail) return;
    const auto it = std::find_if(detail->channels.begin(), detail->channels.end(),
                                 [&channelId](const ChannelPayload& c) { return c.id == channelId; });
    if (it == detail->channels.end()) return;
    ServerDetailPayload d = *detail;
    std::vector<ChannelPayload> kept;
    for (const ChannelPayload& c : detail->channels) {
        if (c.id != channelId) kept.push_back(c);
    }
    d.channels = std::move(kept);
    ServersState next = state();
    next.activeDetail = shareDetail(std::move(d));
    setState(std::move(next));
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (v.view != view::AppView::server || v.channelId != channelId) return;
    for (const ChannelPayload& c : detail->channels) {
        if (c.type == QStringLiteral("text") && c.id != channelId) {
            ref().read(view::viewControllerProvider.notifier()).selectTextChannel(c.id);
            return;
        }
    }
}

QCoro::Task<> ServersController::moveCategory(QString serverId, QString categoryId, std::int64_t delta) {
    const DetailPtr detail = state().activeDetail;
    if (!detail || detail->id != serverId) co_return;
    std::optional<ChannelLayout> layout = layoutWithCategoryMoved(*detail, categoryId, delta);
    if (!layout) co_return;
    QCoro::Task<> run = arrange(serverId, std::move(*layout));
    co_await std::move(run);
}

QCoro::Task<> ServersController::moveChannel(QString serverId, QString channelId,
                                             std::optional<QString> afterId, std::optional<QString> beforeId,
                                             std::optional<QString> categoryId) {
    const DetailPtr detail = state().activeDetail;
    if (!detail || detail->id != serverId) co_return;
    std::optional<ChannelLayout> layout =
        layoutWithChannelMoved(*detail, channelId, afterId, beforeId, categoryId);
    if (!layout) co_return;
    QCoro::Task<> run = arrange(serverId, std::move(*layout));
    co_await std::move(run);
}

QCoro::Task<> ServersController::arrange(QString serverId, ChannelLayout layout) {
    const DetailPtr snapshot = state().activeDetail;
    if (!snapshot || snapshot->id != serverId) co_return;
    const state::AliveToken alive = aliveToken();
    const std::uint64_t generation = ++arrangementCounter_;
    arrangements_[serverId] = generation;
    updateActive(serverId, [&layout](const ServerDetailPayload& d) { return applyLayout(d, layout); });
    std::optional<ChannelsArranged> answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<ChannelsArranged> call =
            ref().read(net::serverOpsProvider).arrangeChannels(serverId, layout);
        answer.emplace(co_await std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    if (!failure) {
        updateActive(serverId,
                     [&answer](const ServerDetailPayload& d) { return applyArranged(d, *answer).first; });
        co_return;
    }
    warn(QStringLiteral("arrangeChannels"), failure);
    if (arrangements_[serverId] == generation) {
        updateActive(serverId, [&snapshot](const ServerDetailPayload& d) {
            ServerDetailPayload out = d;
            out.categories = snapshot->categories;
            out.channels = snapshot->channels;
            return out;
        });
    } else {
        // A later arrangement started meanwhile: its order may already stand; the server decides.
        refreshMyPermissions(serverId);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> ServersController::reorderChannels(QString serverId, QStringList orderedIds) {
    const DetailPtr snapshot = state().activeDetail;
    if (!snapshot || snapshot->id != serverId) co_return;
    const state::AliveToken alive = aliveToken();
    QHash<QString, std::int64_t> current;
    for (const ChannelPayload& c : snapshot->channels) current.insert(c.id, c.position);
    std::vector<QString> listed;
    std::vector<std::int64_t> positions;
    QSet<QString> seen;
    for (const QString& id : orderedIds) {
        if (!current.contains(id) || seen.contains(id)) continue;
        seen.insert(id);
        listed.push_back(id);
        positions.push_back(current.value(id));
    }
    std::sort(positions.begin(), positions.end());
    std::vector<json::Map<std::int64_t>::Entry> entries;
    for (std::size_t k = 0; k < listed.size(); ++k) entries.emplace_back(listed[k], positions[k]);
    const json::Map<std::int64_t> planned(std::move(entries));
    updateActive(serverId,
                 [&planned](const ServerDetailPayload& d) { return withChannelPositions(d, planned); });
    // On a refusal only the listed channels go back to their places; other changes that arrived meanwhile
    // stay.
    std::vector<json::Map<std::int64_t>::Entry> was;
    for (const QString& id : listed) was.emplace_back(id, current.value(id));
    const json::Map<std::int64_t> earlier(std::move(was));
    QCoro::Task<std::vector<Json>> call =
        state::withRollback(alive, ref().read(net::serverOpsProvider).reorderChannels(serverId, orderedIds),
                            [this, serverId, earlier] {
                                warn(QStringLiteral("reorderChannels"), std::current_exception());
                                updateActive(serverId, [&earlier](const ServerDetailPayload& d) {
                                    return withChannelPositions(d, earlier);
                                });
                            });
    const std::vector<Json> answer = co_await std::move(call);
    if (!alive) co_return;
    std::vector<json::Map<std::int64_t>::Entry> places;
    for (const Json& e : answer) {
        const auto id = e.find("id");
        const auto position = e.find("position");
        if (id == e.end() || !id->is_string() || position == e.end() || !position->is_number_integer())
            continue;
        places.emplace_back(QString::fromStdString(id->get<std::string>()), position->get<std::int64_t>());
    }
    const json::Map<std::int64_t> map(std::move(places));
    updateActive(serverId, [&map](const ServerDetailPayload& d) { return withChannelPositions(d, map); });
}

QCoro::Task<> ServersController::setChannelPermissions(
    QString serverId, QString channelId,
    json::List<contracts::ChannelPermissionOverwritePayload> overwrites) {
    QCoro::Task<std::vector<contracts::ChannelPermissionOverwritePayload>> call =
        ref().read(net::serverOpsProvider).setChannelPermissions(serverId, channelId, std::move(overwrites));
    co_await std::move(call);
}

QCoro::Task<ChannelPayload> ServersController::setChannelPrivacy(QString serverId, QString channelId,
                                                                 bool isPrivate) {
    return ref().read(net::serverOpsProvider).setChannelPrivacy(serverId, channelId, isPrivate);
}

QCoro::Task<ChannelPayload> ServersController::setChannelVisibility(QString serverId, QString channelId,
                                                                    std::optional<bool> showMembers,
                                                                    std::optional<bool> showToAll) {
    return ref()
        .read(net::serverOpsProvider)
        .setChannelVisibility(serverId, channelId, showToAll, showMembers);
}

QCoro::Task<ChannelPayload> ServersController::setChannelRooms(QString serverId, QString channelId, bool on) {
    return ref().read(net::serverOpsProvider).setChannelRooms(serverId, channelId, on);
}

QCoro::Task<> ServersController::renameChannel(QString serverId, QString channelId, QString name,
                                               bool changeTopic, QString topic) {
    QCoro::Task<ChannelPayload> call =
        ref()
            .read(net::serverOpsProvider)
            .renameChannel(serverId, channelId, name,
                           changeTopic ? std::optional<QString>(topic) : std::nullopt);
    co_await std::move(call);
}

QCoro::Task<ChannelPayload> ServersController::updateRoom(QString serverId, QString channelId,
                                                          bool clearLimit, std::optional<QString> name,
                                                          std::optional<std::int64_t> userLimit) {
    return ref().read(net::voiceOpsProvider).updateRoom(serverId, channelId, name, clearLimit, userLimit);
}

void ServersController::openChannelLink(const QString& channelId) {
    const DetailPtr detail = state().activeDetail;
    if (!detail) return;
    const auto it = std::find_if(detail->channels.begin(), detail->channels.end(),
                                 [&channelId](const ChannelPayload& c) { return c.id == channelId; });
    if (it == detail->channels.end() || it->isEntry()) return;
    view::ViewController& view = ref().read(view::viewControllerProvider.notifier());
    const bool text = it->type == QStringLiteral("text");
    if (shownServer() != detail->id) {
        if (text) {
            view.selectServer(detail->id, channelId);
        } else {
            view.selectServer(detail->id);
            view.selectChannel(channelId);
        }
        return;
    }
    if (text) {
        view.selectTextChannel(channelId);
    } else {
        view.selectChannel(channelId);
    }
}

// ---- members

QCoro::Task<std::vector<contracts::BanPayload>> ServersController::loadBans(QString serverId) {
    return ref().read(net::memberOpsProvider).listBans(serverId);
}

QCoro::Task<> ServersController::banMember(QString serverId, QString userId, std::optional<QString> reason) {
    QCoro::Task<net::MemberRef> call = ref().read(net::memberOpsProvider).banMember(serverId, userId, reason);
    co_await std::move(call);
}

QCoro::Task<> ServersController::kickMember(QString serverId, QString userId) {
    QCoro::Task<net::MemberRef> call = ref().read(net::memberOpsProvider).kickServerMember(serverId, userId);
    co_await std::move(call);
}

QCoro::Task<> ServersController::unbanMember(QString serverId, QString userId) {
    QCoro::Task<net::MemberRef> call = ref().read(net::memberOpsProvider).unbanMember(serverId, userId);
    co_await std::move(call);
}

QCoro::Task<> ServersController::setMemberNickname(QString serverId, QString userId,
                                                   std::optional<QString> nickname) {
    QCoro::Task<net::MemberNickname> call =
        ref().read(net::memberOpsProvider).setMemberNickname(serverId, userId, nickname);
    co_await std::move(call);
}

QCoro::Task<> ServersController::moveVoiceMember(QString serverId, QString userId, QString channelId) {
    return ref().read(net::voiceOpsProvider).moveVoiceMember(serverId, userId, channelId);
}

QCoro::Task<> ServersController::deleteRole(QString serverId, QString roleId) {
    QCoro::Task<net::DeletedRole> call = ref().read(net::memberOpsProvider).deleteRole(serverId, roleId);
    co_await std::move(call);
}

QCoro::Task<> ServersController::lookupMembers(QStringList userIds) {
    const DetailPtr detail = state().activeDetail;
    if (!detail) co_return;
    const state::AliveToken alive = aliveToken();
    const QString serverId = detail->id;
    QSet<QString> loaded;
    for (const ServerMemberPayload& m : detail->members) loaded.insert(m.id);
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
        QCoro::Task<std::vector<ServerMemberPayload>> call =
            ref().read(net::memberOpsProvider).serverMemberLookup(serverId, ask);
        found = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        warn(QStringLiteral("members.lookup"), failure);
        for (const QString& id : ask) askedMembers_.remove(serverId + QLatin1Char(':') + id);
        co_return;
    }
    if (found.empty()) co_return;
    updateActive(serverId, [&found](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        out.members = mergeMembers(d.members, found);
        return out;
    });
}

QCoro::Task<> ServersController::refreshPagePresence() {
    const DetailPtr detail = state().activeDetail;
    if (!detail || detail->presenceLive != false) co_return;
    const state::AliveToken alive = aliveToken();
    const QString serverId = detail->id;
    QStringList ids;
    for (const ServerMemberPayload& m : detail->members) {
        if (ids.size() >= 100) break;
        ids.push_back(m.id);
    }
    if (ids.isEmpty()) co_return;
    std::map<QString, QString> statuses;
    try {
        QCoro::Task<std::map<QString, QString>> call = ref().read(net::peopleOpsProvider).presenceQuery(ids);
        statuses = co_await std::move(call);
    } catch (...) {
        if (alive) warn(QStringLiteral("presence.query"), std::current_exception());
        co_return;
    }
    if (!alive || statuses.empty()) co_return;
    updateActive(serverId, [&statuses](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        json::List<ServerMemberPayload> members = d.members;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto it = statuses.find(members[i].id);
            if (it == statuses.end()) continue;
            ServerMemberPayload m = members[i];
            m.status = it->second;
            members = members.replacedAt(i, std::move(m));
        }
        out.members = std::move(members);
        return out;
    });
}

QCoro::Task<> ServersController::searchMembersForMention(QString query) {
    const DetailPtr detail = state().activeDetail;
    const QString text = query.trimmed();
    if (!detail || text.isEmpty()) co_return;
    const state::AliveToken alive = aliveToken();
    const QString serverId = detail->id;
    std::optional<contracts::ServerMembersPagePayload> page;
    try {
        QCoro::Task<contracts::ServerMembersPagePayload> call =
            ref().read(net::memberOpsProvider).serverMembers(serverId, std::nullopt, 25, text);
        page.emplace(co_await std::move(call));
    } catch (...) {
        if (alive) warn(QStringLiteral("members.mention"), std::current_exception());
        co_return;
    }
    if (!alive || page->members.empty()) co_return;
    const std::vector<ServerMemberPayload> received = page->members.toVector();
    updateActive(serverId, [&received](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        out.members = mergeMembers(d.members, received);
        return out;
    });
}

void ServersController::setMemberMute(const QString& serverId, const QString& userId,
                                      std::optional<bool> muted) {
    patchMember(serverId, userId, [muted](ServerMemberPayload& m) { m.voiceMuted = muted; });
}

QCoro::Task<> ServersController::setMemberVoiceMute(QString serverId, QString userId, bool muted) {
    const state::AliveToken alive = aliveToken();
    // The value to restore when the change fails: the member's flag before it.
    std::optional<bool> before;
    if (const DetailPtr d = state().activeDetail; d && d->id == serverId) {
        for (const ServerMemberPayload& m : d->members) {
            if (m.id == userId) before = m.voiceMuted;
        }
    }
    setMemberMute(serverId, userId, muted);
    QCoro::Task<net::MemberVoiceMute> call = state::withRollback(
        alive, ref().read(net::memberOpsProvider).setMemberVoiceMute(serverId, userId, muted),
        [this, serverId, userId, before] { setMemberMute(serverId, userId, before); });
    const net::MemberVoiceMute answer = co_await std::move(call);
    if (alive) setMemberMute(serverId, userId, answer.voiceMuted);
}

QCoro::Task<> ServersController::setMemberRoles(QString serverId, QString userId, QStringList roleIds) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<net::MemberRoles> call =
        ref().read(net::memberOpsProvider).setMemberRoles(serverId, userId, roleIds);
    co_await std::move(call);
    if (alive)
        patchMember(serverId, userId,
                    [&roleIds](ServerMemberPayload& m) { m.roleIds = payload::listOf(roleIds); });
}

// ---- roles

QCoro::Task<RolePayload> ServersController::createRole(QString serverId, QString name) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<RolePayload> call = ref().read(net::memberOpsProvider).createRole(serverId, name);
    const RolePayload role = co_await std::move(call);
    if (alive) {
        updateActive(serverId, [&role](const ServerDetailPayload& d) {
            for (const RolePayload& r : d.roles) {
                if (r.id == role.id) return d;
            }
            ServerDetailPayload out = d;
            out.roles = d.roles.appended(role);
            return out;
        });
    }
    co_return role;
}

QCoro::Task<> ServersController::updateRoles(QString serverId, std::vector<net::RoleUpdate> updates) {
    if (updates.empty()) co_return;
    const state::AliveToken alive = aliveToken();
    const net::MemberOps ops = ref().read(net::memberOpsProvider);
    if (ops.port().hasFeature(QStringLiteral("rolesBatch"))) {
        QCoro::Task<std::vector<RolePayload>> call = ops.updateRoles(serverId, updates);
        const std::vector<RolePayload> roles = co_await std::move(call);
        if (alive) replaceRoles(serverId, roles);
        co_return;
    }
    std::vector<RolePayload> done;
    std::exception_ptr failure;
    for (const net::RoleUpdate& u : updates) {
        try {
            QCoro::Task<RolePayload> call =
                ops.updateRole(serverId, u.roleId, u.name, u.color, u.hoist, u.permissions);
            done.push_back(co_await std::move(call));
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        if (!alive) co_return;
    }
    if (alive) replaceRoles(serverId, done);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ServersController::reorderRoles(QString serverId, QStringList orderedRoleIds) {
    const state::AliveToken alive = aliveToken();
    QCoro::Task<std::vector<Json>> call =
        ref().read(net::memberOpsProvider).reorderRoles(serverId, orderedRoleIds);
    const std::vector<Json> entries = co_await std::move(call);
    if (alive) applyRolePositions(serverId, entries);
}

namespace {

QCoro::Task<RolePayload> runDuplication(ServersController* self, state::AliveToken alive, net::MemberOps ops,
                                        QString serverId, QString roleId, QString name) {
    QCoro::Task<contracts::RoleDuplicatePayload> call = ops.duplicateRole(serverId, roleId, name);
    const contracts::RoleDuplicatePayload answer = co_await std::move(call);
    if (!alive) co_return answer.role;
    QHash<QString, std::int64_t> positions;
    for (const contracts::RolePositionPayload& p : answer.roles) positions.insert(p.id, p.position);
    QHash<QString, std::vector<contracts::ChannelPermissionOverwritePayload>> byChannel;
    for (const auto& o : answer.overwrites) byChannel[o.channelId].push_back(o);
    self->updateActive(serverId, [&](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        std::vector<RolePayload> roles = d.roles.toVector();
        bool listed = false;
        for (RolePayload& r : roles) {
            if (const auto it = positions.constFind(r.id); it != positions.constEnd()) r.position = *it;
            if (r.id == answer.role.id) listed = true;
        }
        if (!listed) {
            RolePayload role = answer.role;
            role.position = positions.value(role.id, role.position);
            roles.push_back(std::move(role));
        }
        out.roles = std::move(roles);
        if (!byChannel.isEmpty()) {
            std::vector<ChannelPayload> channels = d.channels.toVector();
            for (ChannelPayload& c : channels) {
                const auto group = byChannel.constFind(c.id);
                if (group == byChannel.constEnd()) continue;
                // Incoming overwrites replace those of the same target and permission.
                const auto key = [](const contracts::ChannelPermissionOverwritePayload& o) {
                    return o.targetType + QLatin1Char('/') + o.targetId + QLatin1Char('/') + o.permissionKey;
                };
                QSet<QString> incoming;
                for (const auto& o : *group) incoming.insert(key(o));
                std::vector<contracts::ChannelPermissionOverwritePayload> merged;
                if (c.permissionOverwrites) {
                    for (const auto& o : *c.permissionOverwrites) {
                        if (!incoming.contains(key(o))) merged.push_back(o);
                    }
                }
                merged.insert(merged.end(), group->begin(), group->end());
                c.permissionOverwrites =
                    json::List<contracts::ChannelPermissionOverwritePayload>(std::move(merged));
            }
            out.channels = std::move(channels);
        }
        return out;
    });
    co_return answer.role;
}

}  // namespace

QCoro::Task<RolePayload> ServersController::duplicateRole(QString serverId, QString roleId, QString name) {
    const QString key = serverId + QLatin1Char('/') + roleId;
    std::unique_ptr<state::SingleFlight<RolePayload>>& flight = duplications_[key];
    if (!flight) flight = std::make_unique<state::SingleFlight<RolePayload>>();
    const net::MemberOps ops = ref().read(net::memberOpsProvider);
    const state::AliveToken alive = aliveToken();
    auto start = [this, alive, ops, serverId, roleId, name] {
        return runDuplication(this, alive, ops, serverId, roleId, name);
    };
    return flight->run(std::move(start));
}

}  // namespace talemo::servers
