#include "features/servers/server_notify_settings_controller.h"

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/ops/server_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/ref.h"

namespace talemo::servers {

using contracts::ServerNotifySettingsPayload;

const state::NotifierProvider<ServerNotifySettingsController> serverNotifySettingsControllerProvider(
    "serverNotifySettingsControllerProvider");

ServerNotifySettings ServerNotifySettingsController::build() {
    const std::shared_ptr<net::GatewayPort> port = ref().read(net::gatewayPortProvider);
    subscription_ = net::GatewaySubscription(port->on(
        QStringLiteral("server:notify-settings:updated"), [this, alive = aliveToken()](const Json& payload) {
            if (!alive || !payload.is_object()) return;
            const auto id = payload.find("serverId");
            if (id == payload.end() || !id->is_string()) return;
            try {
                put(ServerNotifySettingsPayload::fromJson(payload));
            } catch (...) {
                // Not a settings record: ignored.
            }
        }));
    ref().onDispose([this] { subscription_.end(); });
    return {};
}

void ServerNotifySettingsController::put(const ServerNotifySettingsPayload& settings) {
    std::vector<ServerNotifySettings::Entry> entries;
    bool replaced = false;
    for (const auto& [id, value] : state()) {
        if (id == settings.serverId) {
            entries.emplace_back(id, settings);
            replaced = true;
        } else {
            entries.emplace_back(id, value);
        }
    }
    if (!replaced) entries.emplace_back(settings.serverId, settings);
    setState(ServerNotifySettings(std::move(entries)));
}

QCoro::Task<bool> ServerNotifySettingsController::load(QString serverId) {
    try {
        auto call =
            state::owned(aliveToken(), ref().read(net::serverOpsProvider).getServerNotifySettings(serverId));
        const ServerNotifySettingsPayload settings = co_await call;
        put(settings);
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("serverNotify load.error: ") +
                                           state::errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<> ServerNotifySettingsController::set(QString serverId, std::optional<bool> suppressEveryone,
                                                  std::optional<bool> suppressRoles) {
    auto call =
        state::owned(aliveToken(), ref()
                                       .read(net::serverOpsProvider)
                                       .setServerNotifySettings(serverId, suppressEveryone, suppressRoles));
    const ServerNotifySettingsPayload settings = co_await call;
    put(settings);
}

}  // namespace talemo::servers
