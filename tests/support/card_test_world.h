#pragma once

// What the cards' controller and view tests stand on: a gateway connection the test sets, nobody signed in,
// and an open server whose control channels must be asked for their level.

#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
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

class CardsSignedOut final : public accounts::AuthController {
public:
    accounts::AuthState build() override { return {.user = std::nullopt, .resolved = true}; }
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

// A container for the cards on the fake gateway and the clock, with the given open server.
inline std::unique_ptr<state::ProviderContainer> cardsContainer(std::shared_ptr<FakeGateway> fake,
                                                                state::Clock* clock,
                                                                servers::DetailPtr detail) {
    return std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
        state::clockProvider.overrideWithValue(clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<CardsLink>(); }),
        accounts::authControllerProvider.overrideWith([] { return std::make_shared<CardsSignedOut>(); }),
        servers::activeServerDetailProvider.overrideWithValue(std::move(detail)),
        i18n::i18nDataProvider.overrideWithValue(
            std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
    });
}

// A scenario of the control list as "control:scenario:list" gives it: one input "value", a button
// definition ("Run " + id) when `button`, tied to card "c9" when `card`.
inline nlohmann::json scenarioSummaryJson(const char* id, bool button, bool card) {
    nlohmann::json j{{"id", id},
                     {"name", id},
                     {"savedAt", "2027-01-01T00:00:00Z"},
                     {"inputs", {{{"name", "value"}, {"type", "string"}}}}};
    if (button) j["button"] = nlohmann::json{{"label", std::string("Run ") + id}};
    if (card) j["card"] = nlohmann::json{{"id", "c9"}, {"name", "Other"}};
    return j;
}

}  // namespace talemo::test
