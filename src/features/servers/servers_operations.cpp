// The operations of the servers controller: servers, categories and channels, arrangement.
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

using payload::warn;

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
    if (next.openServer && next.openServer->id == serverId) {
        ServerDetailPayload d = *next.openServer;
        if (invitesPausedUntil) d.invitesPausedUntil = *invitesPausedUntil;
        if (vanityCode) d.vanityCode = *vanityCode;
        next.openServer = shareDetail(std::move(d));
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
    const DetailPtr detail = state().openServer;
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
        next.openServer = shareDetail(std::move(d));
        setState(std::move(next));
        return;
    }
}

void ServersController::dropChannel(const QString& channelId) {
    const DetailPtr detail = state().openServer;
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
    next.openServer = shareDetail(std::move(d));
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
    const DetailPtr detail = state().openServer;
    if (!detail || detail->id != serverId) co_return;
    std::optional<ChannelLayout> layout = layoutWithCategoryMoved(*detail, categoryId, delta);
    if (!layout) co_return;
    QCoro::Task<> run = arrange(serverId, std::move(*layout));
    co_await std::move(run);
}

QCoro::Task<> ServersController::moveChannel(QString serverId, QString channelId,
                                             std::optional<QString> afterId, std::optional<QString> beforeId,
                                             std::optional<QString> categoryId) {
    const DetailPtr detail = state().openServer;
    if (!detail || detail->id != serverId) co_return;
    std::optional<ChannelLayout> layout =
        layoutWithChannelMoved(*detail, channelId, afterId, beforeId, categoryId);
    if (!layout) co_return;
    QCoro::Task<> run = arrange(serverId, std::move(*layout));
    co_await std::move(run);
}

QCoro::Task<> ServersController::arrange(QString serverId, ChannelLayout layout) {
    const DetailPtr snapshot = state().openServer;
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
    const DetailPtr snapshot = state().openServer;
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
    const DetailPtr detail = state().openServer;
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

}  // namespace talemo::servers
