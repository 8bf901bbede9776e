#pragma once

// The control controller of one control ("c1") on the fake gateway, as the connection cards' models see it:
// "control:get" answers the test's `server` record, and each test scripts "control:connection:set" so that
// it writes the record as the backend would. `pass()` lets time pass so that delayed answers come.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::test {

class ConnectionCardFixture : public ::testing::Test {
protected:
    class Connected : public net::GatewayConnection {
    public:
        net::GatewayConnectionState build() override {
            return {.connected = true,
                    .wanted = true,
                    .ready = true,
                    .features = {"control", "controlConnections"}};
        }
    };

    ConnectionCardFixture() {
        fake->setConnected(true);
        fake->setFeatures({"control", "controlConnections"});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            control::controlHistoryUserProvider.overrideWithValue(std::optional<QString>()),
        });
        fake->replyBy("control:get", [this](const Json&) { return server; }, {.times = 0});
    }
    ~ConnectionCardFixture() override {
        container.reset();
        state::drainMicrotasks();
    }
    control::ControlController& controller() {
        return container->read(control::controlControllerProvider.notifier());
    }
    void loadControl() { runTask(controller().load("c1")); }
    // Lets the scripted answers come, as time passes.
    void pass() {
        for (int i = 0; i < 20; ++i) {
            clock.advance(std::chrono::milliseconds(50));
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    std::vector<Json> sets() const { return fake->payloads("control:connection:set"); }

    Json server{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}, {"connections", Json::array()}};
    ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace talemo::test
