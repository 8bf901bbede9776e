#include "features/servers/server_channels.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json/failures.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/server_ops.h"
#include "core/net/ops/server_results.gen.h"
#include "core/net/ops/voice_ops.h"
#include "core/state/optimistic.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_payload.h"
#include "features/view/view_controller.h"

namespace talemo::servers {

using contracts::ChannelCategoryPayload;
using contracts::ChannelPayload;
using contracts::ServerDetailPayload;
namespace p = payload;
using payload::warn;

const state::NotifierProvider<ServerChannelsController> serverChannelsProvider("serverChannelsProvider");

const ChannelPayload* ServerChannelsState::find(const QString& channelId) const {
    for (const ChannelPayload& c : channels) {
        if (c.id == channelId) return &c;
    }
    return nullptr;
}

ServerDetailPayload ServerChannelsState::asDetail() const {
    return ServerDetailPayload{
        .id = serverId.value_or(QString()), .channels = channels, .categories = categories};
}

ServerChannelsState ServerChannelsController::build() {
    gateway_.attach(ref());  // the subscriptions end with this build
    subscribe("channel:created", [this](const Json& e) { onChannelCreated(e); });
    subscribe("channel:updated", [this](const Json& e) { onChannelUpdated(e); });
    subscribe("channel:deleted", [this](const Json& e) { onChannelDeleted(e); });
    subscribe("channel:permissions-updated", [this](const Json& e) { onChannelPermissionsUpdated(e); });
    subscribe("channel:reordered", [this](const Json& e) { onChannelsReordered(e); });
    subscribe("category:created", [this](const Json& e) { onCategoryUpserted(e); });
    subscribe("category:updated", [this](const Json& e) { onCategoryUpserted(e); });
    subscribe("category:deleted", [this](const Json& e) { onCategoryDeleted(e); });
    subscribe("channels:arranged", [this](const Json& e) { onChannelsArranged(e); });
    return {};
}

// A payload that is not an object, holds a value of the wrong kind or is not the record the event names is
// dropped without a word; any other failure is logged by the feature's guard.
void ServerChannelsController::subscribe(const char* event, std::function<void(const Json&)> handler) {
    gateway_.on(event, p::guardedHandler(aliveToken(), std::move(handler)));
}

void ServerChannelsController::refreshMyPermissions(const std::optional<QString>& serverId) {
    ref().read(serversControllerProvider.notifier()).refreshMyPermissions(serverId);
}

bool ServerChannelsController::seatedIn(const QString& channelId) const {
    const std::optional<VoiceSeat>& seat = ref().read(serversControllerProvider.notifier()).voiceSeat();
    return seat && seat->channelId == channelId;
}

void ServerChannelsController::start(const ServerDetailPayload& detail) {
    setState(ServerChannelsState{
        .serverId = detail.id, .channels = detail.channels, .categories = detail.categories});
}

void ServerChannelsController::clear() {
    if (state().serverId) setState({});
}

bool ServerChannelsController::update(const std::optional<QString>& serverId,
                                      const DetailTransform& transform) {
    if (!state().holds(serverId)) return false;
    ServerDetailPayload changed = transform(state().asDetail());
    ServerChannelsState next = state();
    next.channels = std::move(changed.channels);
    next.categories = std::move(changed.categories);
    setState(std::move(next));
    return true;
}

// ---- events

void ServerChannelsController::applyChannelCreatedIn(const QString& serverId, const ChannelPayload& channel) {
    if (!state().holds(serverId) || state().find(channel.id)) return;
    ServerChannelsState next = state();
    next.channels = next.channels.appended(channel);
    setState(std::move(next));
}

void ServerChannelsController::onChannelCreated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const ChannelPayload channel = ChannelPayload::fromJson(payload);
    if (!serverId) return;
    applyChannelCreatedIn(*serverId, channel);
    refreshMyPermissions(serverId);
}

void ServerChannelsController::applyChannelLocked(const QString& serverId, const ChannelPayload& channel) {
    if (seatedIn(channel.id)) {
        refreshMyPermissions(serverId);
        return;
    }
    update(serverId, [&channel](const ServerDetailPayload& d) {
        ServerDetailPayload out = d;
        for (std::size_t i = 0; i < d.channels.size(); ++i) {
            if (d.channels[i].id == channel.id) {
                out.channels = d.channels.replacedAt(i, channel);
                return out;
            }
        }
        out.channels = d.channels.appended(channel);
        return out;
    });
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (v.view != view::AppView::server || v.serverId != serverId || v.channelId != channel.id) return;
    std::optional<QString> landing;
    if (state().holds(serverId)) {
        for (const ChannelPayload& c : state().channels) {
            if (c.type == QStringLiteral("text") && !c.locked.value_or(false)) {
                landing = c.id;
                break;
            }
        }
    }
    ref().read(view::viewControllerProvider.notifier()).selectServer(serverId, landing);
}

void ServerChannelsController::onChannelUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const ChannelPayload channel = ChannelPayload::fromJson(payload);
    if (!serverId) return;
    if (channel.locked.value_or(false)) {
        applyChannelLocked(*serverId, channel);
        return;
    }
    const bool isActive = state().holds(serverId);
    // The user's rights read their own member record and the roles with the channel (none while the open
    // server's own fields are not there: the server filtered already).
    const DetailPtr rights = isActive ? ref().read(selfRightsDetailProvider) : nullptr;
    const bool visible =
        !rights || canViewChannel(*rights, ref().read(accounts::selfUserIdProvider), channel);
    if (!visible && seatedIn(channel.id)) {
        refreshMyPermissions(serverId);
        return;
    }
    if (visible && isActive) {
        const ChannelPayload* held = state().find(channel.id);
        if (!held || held->locked.value_or(false)) refreshMyPermissions(serverId);
    }
    const bool sentCategory = p::has(payload, "categoryId");
    update(serverId, [&](const ServerDetailPayload& d) {
        if (!visible) return withoutHiddenChannel(d, channel.id);
        ServerDetailPayload out = d;
        for (std::size_t i = 0; i < d.channels.size(); ++i) {
            const ChannelPayload& old = d.channels[i];
            if (old.id != channel.id) continue;
            // One channel replaced: the list shares every other entry with the previous one.
            ChannelPayload next = channel;
            next.canSendMessages = old.canSendMessages;
            next.canManageChannel = old.canManageChannel;
            next.canUseAi = old.canUseAi;
            if (!sentCategory) next.categoryId = old.categoryId;
            out.channels = d.channels.replacedAt(i, std::move(next));
            return out;
        }
        out.channels = d.channels.appended(channel);
        return out;
    });
}

void ServerChannelsController::onChannelDeleted(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> id = p::text(payload, "id");
    if (serverId && id) applyChannelDeleted(*serverId, *id);
}

void ServerChannelsController::onChannelPermissionsUpdated(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const std::optional<QString> channelId = p::text(payload, "channelId");
    std::vector<contracts::ChannelPermissionOverwritePayload> overwrites;
    if (const Json* list = p::find(payload, "overwrites"); list && !list->is_null()) {
        if (!list->is_array()) throw p::MalformedEvent();
        for (const Json& o : *list)
            overwrites.push_back(contracts::ChannelPermissionOverwritePayload::fromJson(o));
    }
    if (channelId) {
        update(serverId, [&](const ServerDetailPayload& d) {
            ServerDetailPayload out = d;
            for (std::size_t i = 0; i < d.channels.size(); ++i) {
                if (d.channels[i].id != *channelId) continue;
                ChannelPayload c = d.channels[i];
                c.permissionOverwrites = json::List<contracts::ChannelPermissionOverwritePayload>(overwrites);
                out.channels = out.channels.replacedAt(i, std::move(c));
            }
            return out;
        });
    }
    refreshMyPermissions(serverId);
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (!channelId || v.view != view::AppView::server || v.channelId != channelId) return;
    if (const ChannelPayload* c = state().find(*channelId); c && c->conversationId) {
        ref().read(net::messageOpsProvider).joinConversation(*c->conversationId);
    }
}

void ServerChannelsController::onChannelsReordered(const Json& payload) {
    const std::optional<QString> serverId = p::text(payload, "serverId");
    std::vector<json::Map<std::int64_t>::Entry> positions;
    if (const Json* list = p::find(payload, "channels"); list && !list->is_null()) {
        if (!list->is_array()) throw p::MalformedEvent();
        for (const Json& e : *list) {
            if (!e.is_object()) throw p::MalformedEvent();
            const std::optional<QString> id = p::text(e, "id");
            const Json* position = p::find(e, "position");
            const std::optional<std::int64_t> value = position ? p::integerOf(*position) : std::nullopt;
            if (id && value) positions.emplace_back(*id, *value);
        }
    }
    std::reverse(positions.begin(), positions.end());  // a later entry for the same id wins
    QSet<QString> seen;
    std::vector<json::Map<std::int64_t>::Entry> kept;
    for (auto& e : positions) {
        if (seen.contains(e.first)) continue;
        seen.insert(e.first);
        kept.push_back(std::move(e));
    }
    const json::Map<std::int64_t> map(std::move(kept));
    update(serverId, [&map](const ServerDetailPayload& d) { return withChannelPositions(d, map); });
}

void ServerChannelsController::onCategoryUpserted(const Json& payload) {
    const Json* id = p::find(payload, "id");
    if (!id || !id->is_string()) return;
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const ChannelCategoryPayload category = ChannelCategoryPayload::fromJson(payload);
    update(serverId, [&category](const ServerDetailPayload& d) { return withCategory(d, category); });
}

void ServerChannelsController::onCategoryDeleted(const Json& payload) {
    const Json* id = p::find(payload, "categoryId");
    if (!id || !id->is_string()) return;
    const std::optional<QString> serverId = p::text(payload, "serverId");
    const QString categoryId = p::textOf(*id);
    update(serverId, [&categoryId](const ServerDetailPayload& d) { return withoutCategory(d, categoryId); });
}

void ServerChannelsController::onChannelsArranged(const Json& payload) {
    const ChannelsArranged arranged = ChannelsArranged::fromJson(payload);
    bool missing = false;
    const bool applied = update(arranged.serverId, [&](const ServerDetailPayload& d) {
        auto [next, flag] = applyArranged(d, arranged);
        missing = flag;
        return next;
    });
    if (applied && missing) refreshMyPermissions(arranged.serverId);
}

// ---- categories and channels

QCoro::Task<ChannelPayload> ServerChannelsController::createChannel(QString serverId, QString name,
                                                                    std::optional<QString> categoryId,
                                                                    bool createsRooms, QString type,
                                                                    bool land) {
    auto call = state::owned(
        aliveToken(),
        ref().read(net::serverOpsProvider).createChannel(serverId, name, type, categoryId, createsRooms));
    const ChannelPayload channel = co_await call;
    applyChannelCreatedIn(serverId, channel);
    if (land && (channel.type == QStringLiteral("text") || channel.type == QStringLiteral("control"))) {
        ref().read(view::viewControllerProvider.notifier()).selectTextChannel(channel.id);
    }
    co_return channel;
}

void ServerChannelsController::applyChannelCreated(const ChannelPayload& channel) {
    if (const std::optional<QString> id = state().serverId) applyChannelCreatedIn(*id, channel);
}

QCoro::Task<ChannelCategoryPayload> ServerChannelsController::createCategory(QString serverId, QString name) {
    auto call = state::owned(aliveToken(), ref().read(net::serverOpsProvider).createCategory(serverId, name));
    const ChannelCategoryPayload category = co_await call;
    update(serverId, [&](const ServerDetailPayload& d) { return withCategory(d, category); });
    co_return category;
}

QCoro::Task<> ServerChannelsController::renameCategory(QString serverId, QString categoryId, QString name) {
    auto call = state::owned(aliveToken(),
                             ref().read(net::serverOpsProvider).renameCategory(serverId, categoryId, name));
    const ChannelCategoryPayload category = co_await call;
    update(serverId, [&](const ServerDetailPayload& d) { return withCategory(d, category); });
}

QCoro::Task<> ServerChannelsController::deleteCategory(QString serverId, QString categoryId) {
    auto call =
        state::owned(aliveToken(), ref().read(net::serverOpsProvider).deleteCategory(serverId, categoryId));
    co_await call;
    update(serverId, [&](const ServerDetailPayload& d) { return withoutCategory(d, categoryId); });
}

QCoro::Task<> ServerChannelsController::deleteChannel(QString serverId, QString channelId) {
    auto call =
        state::owned(aliveToken(), ref().read(net::serverOpsProvider).deleteChannel(serverId, channelId));
    co_await call;
    applyChannelDeleted(serverId, channelId);
}

namespace {

json::List<ChannelPayload> without(const json::List<ChannelPayload>& channels, const QString& channelId) {
    std::vector<ChannelPayload> kept;
    for (const ChannelPayload& c : channels) {
        if (c.id != channelId) kept.push_back(c);
    }
    return json::List<ChannelPayload>(std::move(kept));
}

}  // namespace

void ServerChannelsController::applyChannelDeleted(const QString& serverId, const QString& channelId) {
    if (!state().holds(serverId)) return;
    {
        ServerChannelsState next = state();
        next.channels = without(next.channels, channelId);
        setState(std::move(next));
    }
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (v.view != view::AppView::server || v.serverId != serverId || v.channelId != channelId) return;
    std::optional<QString> landing;
    for (const ChannelPayload& c : state().channels) {
        if (c.type == QStringLiteral("text")) {
            landing = c.id;
            break;
        }
    }
    ref().read(view::viewControllerProvider.notifier()).selectServer(serverId, landing);
}

void ServerChannelsController::applyControlState(const QString& channelId, const QString& controlState) {
    if (!state().serverId) return;
    const json::List<ChannelPayload>& channels = state().channels;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const ChannelPayload& c = channels[i];
        if (c.id != channelId) continue;
        if (c.controlState == controlState) return;
        ChannelPayload changed = c;
        changed.controlState = controlState;
        ServerChannelsState next = state();
        next.channels = channels.replacedAt(i, std::move(changed));
        setState(std::move(next));
        return;
    }
}

void ServerChannelsController::dropChannel(const QString& channelId) {
    if (!state().serverId || !state().find(channelId)) return;
    const json::List<ChannelPayload> before = state().channels;
    {
        ServerChannelsState next = state();
        next.channels = without(before, channelId);
        setState(std::move(next));
    }
    const view::ViewState& v = ref().read(view::viewControllerProvider);
    if (v.view != view::AppView::server || v.channelId != channelId) return;
    for (const ChannelPayload& c : before) {
        if (c.type == QStringLiteral("text") && c.id != channelId) {
            ref().read(view::viewControllerProvider.notifier()).selectTextChannel(c.id);
            return;
        }
    }
}

QCoro::Task<> ServerChannelsController::moveCategory(QString serverId, QString categoryId,
                                                     std::int64_t delta) {
    if (!state().holds(serverId)) co_return;
    std::optional<ChannelLayout> layout = layoutWithCategoryMoved(state().asDetail(), categoryId, delta);
    if (!layout) co_return;
    QCoro::Task<> run = arrange(serverId, std::move(*layout));
    co_await std::move(run);
}

QCoro::Task<> ServerChannelsController::moveChannel(QString serverId, QString channelId,
                                                    std::optional<QString> afterId,
                                                    std::optional<QString> beforeId,
                                                    std::optional<QString> categoryId) {
    if (!state().holds(serverId)) co_return;
    std::optional<ChannelLayout> layout =
        layoutWithChannelMoved(state().asDetail(), channelId, afterId, beforeId, categoryId);
    if (!layout) co_return;
    QCoro::Task<> run = arrange(serverId, std::move(*layout));
    co_await std::move(run);
}

QCoro::Task<> ServerChannelsController::arrange(QString serverId, ChannelLayout layout) {
    if (!state().holds(serverId)) co_return;
    // The places this arrangement changes, as they were: a failure puts back only these, so channels and
    // categories that events created, renamed or removed meanwhile stay as they are now.
    QSet<QString> movedChannels, movedCategories;
    for (const ChannelLayoutGroup& group : layout) {
        if (group.categoryId) movedCategories.insert(*group.categoryId);
        for (const QString& id : group.channelIds) movedChannels.insert(id);
    }
    std::vector<json::Map<std::int64_t>::Entry> wasCategories;
    if (state().categories) {
        for (const ChannelCategoryPayload& c : *state().categories) {
            if (movedCategories.contains(c.id)) wasCategories.emplace_back(c.id, c.position);
        }
    }
    std::vector<json::Map<ArrangedPlace>::Entry> wasPlaces;
    for (const ChannelPayload& c : state().channels) {
        if (movedChannels.contains(c.id))
            wasPlaces.emplace_back(c.id, ArrangedPlace{.categoryId = c.categoryId, .position = c.position});
    }
    const json::Map<std::int64_t> earlierCategories(std::move(wasCategories));
    const json::Map<ArrangedPlace> earlierPlaces(std::move(wasPlaces));
    const state::AliveToken alive = aliveToken();
    const std::uint64_t generation = ++arrangementCounter_;
    arrangements_[serverId] = generation;
    update(serverId, [&layout](const ServerDetailPayload& d) { return applyLayout(d, layout); });
    // On a failure the newest arrangement puts back the places it changed; an older one leaves them to
    // the newer one and the server (the detail is loaded again).
    QCoro::Task<ChannelsArranged> call = state::withRollback(
        alive, ref().read(net::serverOpsProvider).arrangeChannels(serverId, layout),
        [this, serverId, earlierCategories, earlierPlaces, generation] {
            warn(QStringLiteral("arrangeChannels"), std::current_exception());
            if (arrangements_[serverId] != generation) {
                refreshMyPermissions(serverId);
                return;
            }
            update(serverId, [&earlierCategories, &earlierPlaces](const ServerDetailPayload& d) {
                return withPlaces(d, earlierCategories, earlierPlaces);
            });
        });
    auto arranging = state::owned(alive, std::move(call));
    const ChannelsArranged answer = co_await arranging;
    update(serverId, [&answer](const ServerDetailPayload& d) { return applyArranged(d, answer).first; });
}

QCoro::Task<> ServerChannelsController::reorderChannels(QString serverId, QStringList orderedIds) {
    if (!state().holds(serverId)) co_return;
    const state::AliveToken alive = aliveToken();
    QHash<QString, std::int64_t> current;
    for (const ChannelPayload& c : state().channels) current.insert(c.id, c.position);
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
    update(serverId, [&planned](const ServerDetailPayload& d) { return withChannelPositions(d, planned); });
    // On a refusal only the listed channels go back to their places; other changes that arrived meanwhile
    // stay.
    std::vector<json::Map<std::int64_t>::Entry> was;
    for (const QString& id : listed) was.emplace_back(id, current.value(id));
    const json::Map<std::int64_t> earlier(std::move(was));
    QCoro::Task<std::vector<Json>> call = state::withRollback(
        alive, ref().read(net::serverOpsProvider).reorderChannels(serverId, orderedIds),
        [this, serverId, earlier] {
            warn(QStringLiteral("reorderChannels"), std::current_exception());
            update(serverId,
                   [&earlier](const ServerDetailPayload& d) { return withChannelPositions(d, earlier); });
        });
    auto reordering = state::owned(alive, std::move(call));
    const std::vector<Json> answer = co_await reordering;
    std::vector<json::Map<std::int64_t>::Entry> places;
    for (const Json& e : answer) {
        const auto id = e.find("id");
        const auto position = e.find("position");
        if (id == e.end() || !id->is_string() || position == e.end() || !position->is_number_integer())
            continue;
        places.emplace_back(QString::fromStdString(id->get<std::string>()), position->get<std::int64_t>());
    }
    const json::Map<std::int64_t> map(std::move(places));
    update(serverId, [&map](const ServerDetailPayload& d) { return withChannelPositions(d, map); });
}

// ---- one channel's settings

QCoro::Task<std::size_t> ServerChannelsController::setChannelPermissions(
    QString serverId, QString channelId,
    json::List<contracts::ChannelPermissionOverwritePayload> overwrites) {
    QCoro::Task<std::vector<contracts::ChannelPermissionOverwritePayload>> call =
        ref().read(net::serverOpsProvider).setChannelPermissions(serverId, channelId, std::move(overwrites));
    const std::vector<contracts::ChannelPermissionOverwritePayload> stored = co_await std::move(call);
    co_return stored.size();
}

QCoro::Task<ChannelPayload> ServerChannelsController::setChannelPrivacy(QString serverId, QString channelId,
                                                                        bool isPrivate) {
    return ref().read(net::serverOpsProvider).setChannelPrivacy(serverId, channelId, isPrivate);
}

QCoro::Task<ChannelPayload> ServerChannelsController::setChannelVisibility(QString serverId,
                                                                           QString channelId,
                                                                           std::optional<bool> showMembers,
                                                                           std::optional<bool> showToAll) {
    return ref()
        .read(net::serverOpsProvider)
        .setChannelVisibility(serverId, channelId, showToAll, showMembers);
}

QCoro::Task<ChannelPayload> ServerChannelsController::setChannelRooms(QString serverId, QString channelId,
                                                                      bool on) {
    return ref().read(net::serverOpsProvider).setChannelRooms(serverId, channelId, on);
}

QCoro::Task<> ServerChannelsController::renameChannel(QString serverId, QString channelId, QString name,
                                                      bool changeTopic, QString topic) {
    QCoro::Task<ChannelPayload> call =
        ref()
            .read(net::serverOpsProvider)
            .renameChannel(serverId, channelId, name,
                           changeTopic ? std::optional<QString>(topic) : std::nullopt);
    co_await std::move(call);
}

QCoro::Task<ChannelPayload> ServerChannelsController::updateRoom(QString serverId, QString channelId,
                                                                 bool clearLimit, std::optional<QString> name,
                                                                 std::optional<std::int64_t> userLimit) {
    return ref().read(net::voiceOpsProvider).updateRoom(serverId, channelId, name, clearLimit, userLimit);
}

void ServerChannelsController::openChannelLink(const QString& channelId) {
    const std::optional<QString> serverId = state().serverId;
    if (!serverId) return;
    const ChannelPayload* channel = state().find(channelId);
    if (!channel || channel->isEntry()) return;
    view::ViewController& view = ref().read(view::viewControllerProvider.notifier());
    const bool text = channel->type == QStringLiteral("text");
    if (ref().read(serversControllerProvider.notifier()).shownServer() != serverId) {
        if (text) {
            view.selectServer(*serverId, channelId);
        } else {
            view.selectServer(*serverId);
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
