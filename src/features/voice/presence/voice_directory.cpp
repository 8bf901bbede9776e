#include "features/voice/presence/voice_directory.h"

#include <QCoroTask>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/server_ops.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"

namespace talemo::voice {

using contracts::ServerDetailPayload;
using contracts::VoiceChannelMeta;

const state::NotifierProvider<VoiceDirectory> voiceDirectoryProvider("voiceDirectoryProvider");

namespace {

std::optional<QString> directoryText(const Json& p, const char* key) {
    if (!p.is_object() || !p.contains(key) || !p[key].is_string()) return std::nullopt;
    return QString::fromStdString(p[key].get<std::string>());
}

void warn(const QString& text) {
    logging::AppLogger::root().warning(text);
}

}  // namespace

std::vector<std::pair<QString, VoiceChannelMeta>> voiceChannelsOf(const QString& serverId,
                                                                  const ServerDetailPayload& detail) {
    std::vector<std::pair<QString, VoiceChannelMeta>> out;
    for (const auto& c : detail.channels) {
        if (c.type != QStringLiteral("voice")) continue;
        out.emplace_back(c.id, VoiceChannelMeta{.serverId = serverId,
                                                .serverName = detail.name,
                                                .channelName = c.name,
                                                .callRoom = c.callRoomId.has_value(),
                                                .callRoomId = c.callRoomId});
    }
    return out;
}

VoiceDirectory::~VoiceDirectory() {
    endSubscriptions();
}

void VoiceDirectory::endSubscriptions() {
    auto ends = std::move(unsubscribers_);
    unsubscribers_.clear();
    for (auto& end : ends) end();
}

VoiceDirectoryState VoiceDirectory::build() {
    endSubscriptions();
    auto port = ref().read(net::gatewayPortProvider);
    const auto on = [&](const char* event, void (VoiceDirectory::*handler)(const Json&)) {
        unsubscribers_.push_back(port->on(QString::fromLatin1(event), [this, handler](const Json& p) {
            if (p.is_object()) (this->*handler)(p);
        }));
    };
    on("channel:created", &VoiceDirectory::onChannelUpsert);
    on("channel:updated", &VoiceDirectory::onChannelUpsert);
    on("channel:deleted", &VoiceDirectory::onChannelDeleted);
    on("server:updated", &VoiceDirectory::onServerUpdated);
    on("channel:permissions-updated", &VoiceDirectory::onVisibilityMayChange);
    on("role:updated", &VoiceDirectory::onVisibilityMayChange);
    on("role:deleted", &VoiceDirectory::onVisibilityMayChange);
    on("member:roles-updated", &VoiceDirectory::onMyRolesUpdated);
    ref().onDispose([this] { endSubscriptions(); });

    // A new servers list (a different list object) loads the directory again.
    auto last = std::make_shared<const void*>(nullptr);
    ref().listen(servers::serversControllerProvider,
                 [this, last](const servers::ServersState*, const servers::ServersState& next) {
                     const void* items = &next.servers.items();
                     if (items == *last) return;
                     *last = items;
                     reload(next.servers);
                 });
    const auto current = ref().read(servers::serversControllerProvider).servers;
    *last = &current.items();
    if (!current.empty()) {
        const auto alive = aliveToken();
        state::scheduleMicrotask([this, alive, current] {
            if (alive) reload(current);
        });
    }
    return {};
}

void VoiceDirectory::reload(json::List<contracts::ServerPayload> list) {
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    auto ops = ref().read(net::serverOpsProvider);
    const auto alive = aliveToken();
    std::vector<QString> ids;
    for (const auto& s : list) ids.push_back(s.id);
    state::spawnFor(aliveToken())(
        [](VoiceDirectory* self, state::AliveToken alive, net::ServerOps ops, std::vector<QString> ids,
           std::uint64_t generation) -> QCoro::Task<> {
            std::vector<QCoro::Task<ServerDetailPayload>> loads;
            loads.reserve(ids.size());
            for (const auto& id : ids) loads.push_back(ops.getServer(id));
            std::vector<std::pair<QString, VoiceChannelMeta>> fresh;
            QSet<QString> failed;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                try {
                    auto load = state::owned(alive, std::move(loads[i]));
                    const ServerDetailPayload detail = co_await load;
                    for (auto& entry : voiceChannelsOf(ids[i], detail)) fresh.push_back(std::move(entry));
                } catch (const state::OwnerGone&) {
                    throw;
                } catch (...) {
                    warn(QStringLiteral("voiceDirectory load(") + ids[i] + QStringLiteral("): ") +
                         state::errorText(std::current_exception()));
                    failed.insert(ids[i]);
                }
            }
            if (generation != self->generation_) co_return;
            self->loading_ = false;
            VoiceDirectoryState next;
            for (auto& [id, meta] : fresh) next.insert_or_assign(id, std::move(meta));
            for (const auto& [id, meta] : self->state())
                if (failed.contains(meta.serverId) && !next.contains(id)) next.emplace(id, meta);
            self->setState(std::move(next));
            for (const auto& id : failed) self->pendingServers_.insert(id);
            const auto pending = self->pendingServers_.values();
            self->pendingServers_.clear();
            for (const auto& id : pending) self->reloadServer(id);
        }(this, alive, ops, std::move(ids), generation),
        QStringLiteral("voiceDirectory"));
}

void VoiceDirectory::reloadServer(const QString& serverId) {
    const auto& list = ref().read(servers::serversControllerProvider).servers;
    const bool known = std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.id == serverId; });
    if (!known) return;
    if (loading_) {
        pendingServers_.insert(serverId);
        return;
    }
    const std::uint64_t generation = generation_;
    const std::uint64_t ticket = ++serverTickets_[serverId];
    auto ops = ref().read(net::serverOpsProvider);
    state::spawnFor(aliveToken())(
        [](VoiceDirectory* self, state::AliveToken alive, net::ServerOps ops, QString serverId,
           std::uint64_t generation, std::uint64_t ticket) -> QCoro::Task<> {
            try {
                auto load = state::owned(alive, ops.getServer(serverId));
                const ServerDetailPayload detail = co_await load;
                if (generation != self->generation_ || self->serverTickets_[serverId] != ticket) co_return;
                VoiceDirectoryState next;
                for (const auto& [id, meta] : self->state())
                    if (meta.serverId != serverId) next.emplace(id, meta);
                for (auto& [id, meta] : voiceChannelsOf(serverId, detail))
                    next.insert_or_assign(id, std::move(meta));
                self->setState(std::move(next));
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                warn(QStringLiteral("voiceDirectory reload(") + serverId + QStringLiteral("): ") +
                     state::errorText(std::current_exception()));
            }
        }(this, aliveToken(), ops, serverId, generation, ticket),
        QStringLiteral("voiceDirectory"));
}

void VoiceDirectory::onChannelUpsert(const Json& p) {
    const auto serverId = directoryText(p, "serverId");
    const auto id = directoryText(p, "id");
    if (!serverId || !id) return;
    if (directoryText(p, "type") == QStringLiteral("voice")) {
        reloadServer(*serverId);
        return;
    }
    if (!state().contains(*id)) return;
    auto next = state();
    next.erase(*id);
    setState(std::move(next));
}

void VoiceDirectory::onChannelDeleted(const Json& p) {
    const auto id = directoryText(p, "id");
    if (!id || !state().contains(*id)) return;
    auto next = state();
    next.erase(*id);
    setState(std::move(next));
}

void VoiceDirectory::onServerUpdated(const Json& p) {
    const auto id = directoryText(p, "id");
    const auto name = directoryText(p, "name");
    if (!id || !name) return;
    bool differs = false;
    for (const auto& [channel, meta] : state())
        differs = differs || (meta.serverId == *id && meta.serverName != *name);
    if (!differs) return;
    auto next = state();
    for (auto& [channel, meta] : next)
        if (meta.serverId == *id)
            meta = VoiceChannelMeta{meta.serverId, *name, meta.channelName, meta.callRoom, meta.callRoomId};
    setState(std::move(next));
}

void VoiceDirectory::onVisibilityMayChange(const Json& p) {
    if (const auto serverId = directoryText(p, "serverId")) reloadServer(*serverId);
}

void VoiceDirectory::onMyRolesUpdated(const Json& p) {
    const auto serverId = directoryText(p, "serverId");
    const auto userId = directoryText(p, "userId");
    if (!serverId || !userId || *userId != ref().read(accounts::selfUserIdProvider)) return;
    reloadServer(*serverId);
}

}  // namespace talemo::voice
