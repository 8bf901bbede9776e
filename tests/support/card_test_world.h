#pragma once

// What the cards' controller and view tests stand on: a gateway connection the test sets, nobody signed in,
// and an open server whose control channels must be asked for their level.

#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "features/auth/auth_controller.h"
#include "features/servers/servers_controller.h"

namespace talemo::test {

class CardsLink : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {"controlScenarioRights"}};
    }
    void set(bool connected) {
        net::GatewayConnectionState next = state();
        next.connected = connected;
        setState(next);
    }
};

class CardsSignedOut final : public auth::AuthController {
public:
    auth::AuthState build() override { return {.user = std::nullopt, .resolved = true}; }
};

inline servers::DetailPtr serverWithControls(const QStringList& ids) {
    Json channels = Json::array();
    for (const QString& id : ids)
        channels.push_back({{"id", id.toStdString()},
                            {"name", id.toStdString()},
                            {"type", "control"},
                            {"position", 1},
                            {"isPrivate", false}});
    return std::make_shared<const contracts::ServerDetailPayload>(contracts::ServerDetailPayload::fromJson(
        Json{{"id", "s1"}, {"name", "S"}, {"ownerId", "owner"}, {"channels", channels}}));
}

}  // namespace talemo::test
