#pragma once

// The gateway of the test user ("100") of the development backend's servers world, on either backend: the
// base of the screen fixtures over that world (the member panel, the server sidebar).
// - in process (the default): the in-process fakes (FakeGateway, FakeRest) on the test clock, the gateway
//   answering the first loads from the servers world (tests/support/members_world.json). No Node.
// - the development backend (`inProcess` false, before SetUp): a gateway client connected to it, for a
//   feature's end-to-end suite.

#include <memory>
#include <vector>

#include "../core/net/gateway_test_support.h"
#include "captured_world.h"
#include "core/config/app_config.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/state/provider_override.h"
#include "fake_gateway.h"
#include "fake_rest.h"

namespace talemo::test {

class ServersWorldTest : public GatewayTest {
protected:
    // The test user's gateway: in process the fake answering the servers world, with the in-process REST
    // endpoint put into `overrides`; else a client connected to the development backend (started here).
    std::shared_ptr<net::GatewayPort> serversWorldPort(std::vector<state::Override>& overrides) {
        if (!inProcess) {
            GatewayTest::SetUp();
            auto& client = connected(background());
            return std::shared_ptr<net::GatewayPort>(std::shared_ptr<void>(), &client);
        }
        config::AppConfig::setCurrent(config::AppConfig::forBackend(rest->baseUrl()));
        gateway = std::make_shared<FakeGateway>(clock);
        answerFromWorld(*gateway, serversWorld());
        overrides.push_back(net::restPortProvider.overrideWithValue(std::shared_ptr<net::RestPort>(rest)));
        return gateway;
    }
    // Stops the development backend, when the test ran on it.
    void stopBackend() {
        if (!inProcess) GatewayTest::TearDown();
    }
    // The calls of `event` the backend received, in order, each as {"event", "payload"}.
    Json received(const QString& event) {
        if (!inProcess) return GatewayTest::received(event);
        return receivedCalls(*gateway, event);
    }

    // False in a suite that runs on the development backend, before SetUp.
    bool inProcess = true;
    std::shared_ptr<FakeGateway> gateway;  // in process: the test user's gateway
    std::shared_ptr<FakeRest> rest = std::make_shared<FakeRest>();
};

}  // namespace talemo::test
