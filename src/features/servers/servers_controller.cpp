#include "features/servers/servers_controller.h"

#include <QHash>
#include <tuple>

#include "core/contracts/bootstrap.gen.h"
#include "core/json/failures.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/net/ops/server_ops.h"
#include "core/permissions/permissions.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"
#include "features/servers/member_page.h"
#include "features/servers/servers_payload.h"
#include "features/view/view_controller.h"

namespace talemo::servers {

using contracts::ChannelPayload;
using contracts::ServerDetailPayload;
using contracts::ServerMemberPayload;
using contracts::ServerPayload;

namespace payload {

void warn(const QString& what, const std::exception_ptr& error) {
    logging::AppLogger::root().warning(QStringLiteral("servers ") + what + QStringLiteral(".error: ") +
                                       state::errorText(error));
}

}  // namespace payload

using payload::warn;

namespace {

bool isTextChannel(const ServerDetailPayload& detail, const std::optional<QString>& id) {
    if (!id) return false;
    for (const ChannelPayload& channel : detail.channels) {
        if (channel.id == *id) return channel.type == QStringLiteral("text");
    }
    return false;
}

std::optional<QString> firstTextChannel(const json::List<ChannelPayload>& channels) {
    for (const ChannelPayload& channel : channels) {
        if (channel.type == QStringLiteral("text")) return channel.id;
    }
    return std::nullopt;
}

// The load of a fresh connection: the list, then the shown server's detail; true only when both worked.
QCoro::Task<bool> connectedLoad(ServersController* self, state::AliveToken alive) {
    auto list = state::owned(alive, self->loadServers());
    const bool listed = co_await list;
    if (!listed) co_return false;
    const std::optional<QString> shown = self->shownServer();
    if (!shown) co_return true;
    QCoro::Task<bool> detail = self->loadServerDetail(*shown);
    const bool loaded = co_await std::move(detail);
    co_return loaded;
}

}  // namespace

const state::NotifierProvider<ServersController> serversControllerProvider("serversControllerProvider");

namespace {

// The open server's own fields with its channels and categories, when they are that server's (a moment
// while a new detail starts they may be another's; then they are left out).
ServerDetailPayload withChannels(const OpenServerPtr& open, const ServerChannelsState& channels) {
    ServerDetailPayload detail = open->asDetail();
    if (channels.holds(open->id)) {
        detail.channels = channels.channels;
        detail.categories = channels.categories;
    }
    return detail;
}

}  // namespace

const state::Provider<DetailPtr> selfRightsDetailProvider("selfRightsDetailProvider", [](state::Ref& ref) {
    const OpenServerPtr open =
        ref.select(serversControllerProvider, [](const ServersState& s) { return s.openServer; });
    if (!open) return DetailPtr();
    const std::optional<QString> self =
        ref.select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
            return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
        });
    const QString serverId = open->id;
    const std::optional<ServerMemberPayload> member =
        ref.select(serverMembersProvider, [serverId, self](const ServerMembersState& s) {
            const ServerMemberPayload* m = self && s.holds(serverId) ? s.find(*self) : nullptr;
            return m ? std::optional<ServerMemberPayload>(*m) : std::nullopt;
        });
    const ServerRolesState& roles = ref.watch(serverRolesProvider);
    ServerDetailPayload detail = withChannels(open, ref.watch(serverChannelsProvider));
    if (member) detail.members = json::List<ServerMemberPayload>(std::vector<ServerMemberPayload>{*member});
    if (roles.holds(serverId)) detail.roles = roles.roles;
    return shareDetail(std::move(detail));
});

const state::Provider<DetailPtr> activeServerDetailProvider(
    "activeServerDetailProvider", [](state::Ref& ref) {
        const OpenServerPtr open =
            ref.select(serversControllerProvider, [](const ServersState& s) { return s.openServer; });
        // Without an open server its parts are not followed (nor started).
        if (!open) return DetailPtr();
        const ServerMembersState& members = ref.watch(serverMembersProvider);
        const ServerRolesState& roles = ref.watch(serverRolesProvider);
        ServerDetailPayload detail = withChannels(open, ref.watch(serverChannelsProvider));
        // Parts of another server (a moment while a new detail starts) are left out.
        if (members.holds(open->id)) {
            detail.members = members.members;
            detail.memberCount = members.memberCount;
            detail.onlineCount = members.onlineCount;
        }
        if (roles.holds(open->id)) detail.roles = roles.roles;
        return shareDetail(std::move(detail));
    });

ServersController::ServersController() = default;
ServersController::~ServersController() = default;

ServersState ServersController::build() {
    gateway_.attach(ref());  // the subscriptions and the retry end with this build
    registerHandlers();
    bootstrap::loadOnBootstrap(
        ref(), gateway_, aliveToken(), [this] { return connectedLoad(this, aliveToken()); },
        [this](const contracts::ReadySnapshot& snapshot) { hydrate(snapshot); });
    ref().listen(view::viewControllerProvider,
                 [this](const view::ViewState* previous, const view::ViewState& next) {
                     const auto shown = [](const view::ViewState& s) -> std::optional<QString> {
                         if (s.view != view::AppView::server) return std::nullopt;
                         return s.serverId;
                     };
                     const std::optional<QString> before = previous ? shown(*previous) : std::nullopt;
                     const std::optional<QString> after = shown(next);
                     if (before != after) onActiveServerChanged(after);
                 });
    return {};
}

// A payload that is not an object, holds a value of the wrong kind or is not the record the event names is
// dropped without a word; any other failure is logged by the feature's guard.
void ServersController::subscribe(const char* event, std::function<void(const Json&)> handler) {
    gateway_.on(event, payload::guardedHandler(aliveToken(), std::move(handler)));
}

void ServersController::registerHandlers() {
    subscribe("server:created", [this](const Json& p) { onServerCreated(p); });
    subscribe("server:updated", [this](const Json& p) { onServerUpdated(p); });
    subscribe("server:deleted", [this](const Json& p) { onServerDeleted(p); });
    // The channels, members and roles of the open server follow their own events (server_channels.h,
    // server_members.h, server_roles.h); here only the user's own join and leave, which change the list.
    subscribe("server:member-joined", [this](const Json& p) { onMemberJoined(p); });
    subscribe("server:member-left", [this](const Json& p) { onMemberLeft(p); });
    subscribe("server:member-banned", [this](const Json& p) { onMemberLeft(p); });
    subscribe("servers:reordered", [this](const Json& p) { onServersReordered(p); });
}

std::optional<QString> ServersController::shownServer() const {
    return viewedServer();
}

std::optional<QString> ServersController::viewedServer() const {
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (v.view != view::AppView::server) return std::nullopt;
    return v.serverId;
}

std::optional<QString> ServersController::selfId() const {
    const accounts::AuthState& auth = ref().read(accounts::authControllerProvider);
    if (!auth.user) return std::nullopt;
    return auth.user->id;
}

// ---- list

QCoro::Task<bool> ServersController::loadServers() {
    {
        ServersState next = state();
        next.loading = true;
        next.error = std::nullopt;
        setState(std::move(next));
    }
    const net::ServerOps ops = ref().read(net::serverOpsProvider);
    std::optional<std::vector<ServerPayload>> list;
    std::exception_ptr failure;
    try {
        auto call = state::owned(aliveToken(), ops.listServers());
        list.emplace(co_await call);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(QStringLiteral("listServers"), failure);
        ServersState next = state();
        next.loading = false;
        next.error = state::errorText(failure);
        setState(std::move(next));
        co_return false;
    }
    applyServers(*list);
    co_return true;
}

void ServersController::applyServers(const std::vector<ServerPayload>& list) {
    std::vector<ServerPayload> servers;
    std::vector<ServerPayload> seats;
    QSet<QString> ids;
    for (const ServerPayload& s : list) {
        ids.insert(s.id);
        (s.callRoomSeat.value_or(false) ? seats : servers).push_back(s);
    }
    ServersState next = state();
    next.servers = std::move(servers);
    next.seats = std::move(seats);
    next.loading = false;
    next.listed = true;
    setState(std::move(next));
    view::ViewController& view = ref().read(view::viewControllerProvider.notifier());
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (v.view == view::AppView::server && v.serverId && !ids.contains(*v.serverId)) view.openFriends();
    const view::ViewState& after = ref().read(view::viewControllerProvider);
    if (after.logsReturn && after.logsReturn->serverId && !ids.contains(*after.logsReturn->serverId)) {
        view.forgetServer(*after.logsReturn->serverId);
    }
    const net::ServerOps ops = ref().read(net::serverOpsProvider);
    for (const ServerPayload& s : list) ops.joinServer(s.id);
    // The voice engine listens to this list and synchronises each server's voice presence itself.
}

void ServersController::applyServerOrder(const QStringList& ids) {
    const json::List<ServerPayload>& current = state().servers;
    QHash<QString, std::size_t> index;
    for (std::size_t i = 0; i < current.size(); ++i) index.insert(current[i].id, i);
    std::vector<ServerPayload> ordered;
    std::vector<bool> placed(current.size(), false);
    for (const QString& id : ids) {
        const auto it = index.constFind(id);
        // A repeated id places its server once, at its first mention.
        if (it == index.constEnd() || placed[*it]) continue;
        placed[*it] = true;
        ordered.push_back(current[*it]);
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (!placed[i]) ordered.push_back(current[i]);
    }
    ServersState next = state();
    next.servers = std::move(ordered);
    setState(std::move(next));
}

void ServersController::onServersReordered(const Json& p) {
    QStringList ids;
    if (const Json* list = payload::find(p, "orderedServerIds"); list && list->is_array()) {
        ids = payload::texts(*list);
    }
    applyServerOrder(ids);
}

// ---- detail

QCoro::Task<> ServersController::loadServerAndSelect(QString serverId,
                                                     std::optional<QString> preferredChannelId,
                                                     bool landOnChannel) {
    const std::uint64_t selection = ++selection_;
    if (!ref().read(net::gatewayConnectionProvider).connected) {
        ref().read(view::viewControllerProvider.notifier()).selectServer(serverId);
        co_return;
    }
    // Where the user is when the load starts: if they go elsewhere while it runs (home, a chat, another
    // channel), the reply must not take them back.
    const auto placeOf = [](const view::ViewState& s) {
        return std::tuple(s.view, s.serverId, s.channelId, s.dmId);
    };
    const auto startedAt = placeOf(ref().read(view::viewControllerProvider));
    const net::ServerOps ops = ref().read(net::serverOpsProvider);
    std::optional<ServerDetailPayload> detail;
    std::exception_ptr failure;
    try {
        auto call = state::owned(aliveToken(), ops.getServer(serverId));
        detail.emplace(co_await call);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer selection started meanwhile, or the user moved on: this reply is late and decides nothing.
    if (selection != selection_) co_return;
    if (placeOf(ref().read(view::viewControllerProvider)) != startedAt) co_return;
    view::ViewController& view = ref().read(view::viewControllerProvider.notifier());
    try {
        if (failure) std::rethrow_exception(failure);
        applyDetail(*detail);
        ops.joinServer(serverId);
        if (!landOnChannel) {
            view.selectServer(serverId);
            co_return;
        }
        std::optional<QString> channel;
        if (isTextChannel(*detail, preferredChannelId)) {
            channel = preferredChannelId;
        } else if (const auto last = view.lastTextChannelOf(serverId); isTextChannel(*detail, last)) {
            channel = last;
        } else {
            channel = firstTextChannel(detail->channels);
        }
        view.selectServer(serverId, channel);
    } catch (...) {
        warn(QStringLiteral("loadServerAndSelect"), std::current_exception());
        view.selectServer(serverId);
    }
}

QCoro::Task<bool> ServersController::loadServerDetail(QString serverId) {
    const std::uint64_t selection = selection_;
    const net::ServerOps ops = ref().read(net::serverOpsProvider);
    std::optional<ServerDetailPayload> detail;
    std::exception_ptr failure;
    try {
        auto call = state::owned(aliveToken(), ops.getServer(serverId));
        detail.emplace(co_await call);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(QStringLiteral("getServer"), failure);
        co_return false;
    }
    // The view moved on to another server (or a selection took over): the reply is stale.
    if (viewedServer() != serverId || selection != selection_) co_return true;
    applyDetail(std::move(*detail));
    co_return true;
}

void ServersController::startDetailLoad(const QString& serverId) {
    state::spawnFor(aliveToken())(loadServerDetail(serverId), QStringLiteral("servers"));
}

void ServersController::applyDetail(ServerDetailPayload detail) {
    // The channels, the members and the roles start first, so that a reader of the whole detail that
    // follows this state finds them with the new server.
    ref().read(serverChannelsProvider.notifier()).start(detail);
    ServerMembersController& members = ref().read(serverMembersProvider.notifier());
    members.start(detail);
    ref().read(serverRolesProvider.notifier()).start(detail);
    // The detail's first members start its member page.
    ref().read(memberPageProvider.notifier()).start(detail);
    ServersState next = state();
    next.openServer = shareOpenServer(detail);
    setState(std::move(next));
    state::spawnFor(aliveToken())(members.refreshPagePresence(), QStringLiteral("servers"));
}

void ServersController::clearOpenServer() {
    ServersState next = state();
    next.openServer = nullptr;
    setState(std::move(next));
    ref().read(serverChannelsProvider.notifier()).clear();
    ref().read(serverMembersProvider.notifier()).clear();
    ref().read(serverRolesProvider.notifier()).clear();
}

void ServersController::refreshMyPermissions(const std::optional<QString>& serverId) {
    if (!serverId) return;
    if (viewedServer() == serverId) startDetailLoad(*serverId);
}

bool ServersController::updateActive(const std::optional<QString>& serverId,
                                     const std::function<void(OpenServer&)>& change) {
    const OpenServerPtr& open = state().openServer;
    if (!serverId || !open || open->id != *serverId) return false;
    OpenServer changed = *open;
    change(changed);
    ServersState next = state();
    next.openServer = shareOpenServer(std::move(changed));
    setState(std::move(next));
    return true;
}

void ServersController::leaveServerLocally(const QString& serverId) {
    const auto without = [&serverId](const json::List<ServerPayload>& list) {
        std::vector<ServerPayload> kept;
        for (const ServerPayload& s : list) {
            if (s.id != serverId) kept.push_back(s);
        }
        return json::List<ServerPayload>(std::move(kept));
    };
    ServersState next = state();
    next.servers = without(next.servers);
    next.seats = without(next.seats);
    setState(std::move(next));
    if (state().openServer && state().openServer->id == serverId) clearOpenServer();
    view::ViewController& view = ref().read(view::viewControllerProvider.notifier());
    if (viewedServer() == serverId) view.openFriends();
    view.forgetServer(serverId);
}

void ServersController::hydrate(const contracts::ReadySnapshot& snapshot) {
    applyServers(snapshot.servers.toVector());
    if (const std::optional<QString> shown = viewedServer()) {
        // The retry is the feature's: the controller's end ends its loop before another attempt.
        bootstrap::runLoad(gateway_, aliveToken(),
                           [this, serverId = *shown] { return loadServerDetail(serverId); });
    }
}

void ServersController::onActiveServerChanged(const std::optional<QString>& serverId) {
    if (!serverId) {
        if (state().openServer) clearOpenServer();
        return;
    }
    if (!ref().read(net::gatewayConnectionProvider).connected) return;
    if (state().openServer && state().openServer->id == *serverId) return;
    ref().read(net::serverOpsProvider).joinServer(*serverId);
    startDetailLoad(*serverId);
}

void ServersController::voiceSeatChanged(std::optional<VoiceSeat> previous,
                                         std::optional<VoiceSeat> current) {
    voiceSeat_ = current;
    const OpenServerPtr detail = state().openServer;
    if (!detail) return;
    ServerChannelsController& channels = ref().read(serverChannelsProvider.notifier());
    if (previous && previous->serverId == detail->id &&
        (!current || current->channelId != previous->channelId)) {
        const ChannelPayload* left =
            channels.state().holds(detail->id) ? channels.state().find(previous->channelId) : nullptr;
        if (left && left->seatOnly.value_or(false))
            channels.applyChannelDeleted(detail->id, previous->channelId);
    }
    if (current && current->serverId == detail->id &&
        !(channels.state().holds(detail->id) && channels.state().find(current->channelId))) {
        refreshMyPermissions(detail->id);
    }
}

bool canViewChannel(const ServerDetailPayload& detail, const std::optional<QString>& userId,
                    const ChannelPayload& channel) {
    // Without the user's own record the rights cannot be worked out here; the server filtered already.
    if (!userId || !permissions::memberById(&detail, userId)) return true;
    return permissions::canViewChannel(&detail, userId, channel);
}

}  // namespace talemo::servers
