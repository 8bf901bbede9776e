#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/json/map.h"
#include "core/net/gateway/gateway_port.h"
#include "core/state/notifier.h"

namespace talemo::servers {

// Per server, the user's switches for mentions of everyone and of roles, as far as fetched.
using ServerNotifySettings = json::Map<contracts::ServerNotifySettingsPayload>;

class ServerNotifySettingsController : public state::Notifier<ServerNotifySettings> {
public:
    ServerNotifySettings build() override;
    // Never fails: a failure is logged and the entry stays as it was; false tells the caller it failed.
    QCoro::Task<bool> load(QString serverId);
    // Sends only the switches given; fails with the gateway's error.
    QCoro::Task<> set(QString serverId, std::optional<bool> suppressEveryone,
                      std::optional<bool> suppressRoles);
    void put(const contracts::ServerNotifySettingsPayload& settings);

private:
    net::GatewaySubscription subscription_;
};

extern const state::NotifierProvider<ServerNotifySettingsController> serverNotifySettingsControllerProvider;

}  // namespace talemo::servers
