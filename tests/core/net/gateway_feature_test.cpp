// A controller's gateway link on the fake gateway: guarded handlers (one that throws is logged and the
// other subscribers of the event still run), typed payloads, subscriptions that end with the build that
// made them, and the bootstrap retry that stops with the build and with the connection.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <qcorotimer.h>

#include "core/contracts/user.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/net/rest/bootstrap_retry.h"
#include "core/state/microtask.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using talemo::Json;
using namespace talemo;
using namespace talemo::test;

namespace {

class IdleConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

// A controller that counts what reaches it.
class Probe : public state::Notifier<int> {
public:
    int build() override {
        gateway.attach(ref());
        gateway.on("thing:changed", [this](const Json& p) { seen->push_back(p.at("n").get<int>()); });
        gateway.on<contracts::UserPayload>(
            "user:updated", [this](const contracts::UserPayload& u) { users.push_back(u.id); });
        return 0;
    }
    net::GatewayFeature gateway{QStringLiteral("probe")};
    std::shared_ptr<std::vector<int>> seen = std::make_shared<std::vector<int>>();
    QStringList users;
};

const state::NotifierProvider<Probe> probeProvider("probeProvider");

class GatewayFeatureTest : public ::testing::Test {
protected:
    void SetUp() override { fake->setConnected(true); }
    void TearDown() override {
        if (!container->disposed()) container->dispose();
        net::bootstrapRetryWait() = wait;
    }
    Probe& probe() { return container->read(probeProvider.notifier()); }
    void setConnected(bool connected) {
        container->read(net::gatewayConnectionProvider.notifier())
            .setState({.connected = connected, .wanted = true, .ready = connected, .features = {}});
    }

    LogCapture log;
    ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container =
        std::make_unique<state::ProviderContainer>(std::vector{
            net::gatewayPortProvider.overrideWithValue(fake),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<IdleConnection>(); })});
    const net::BootstrapRetryWait wait = net::bootstrapRetryWait();
};

TEST_F(GatewayFeatureTest, AHandlerThatThrowsIsLoggedAndTheOtherSubscribersStillRun) {
    Probe& p = probe();
    int others = 0;
    net::GatewaySubscription other(fake->on(QStringLiteral("thing:changed"), [&](const Json&) { ++others; }));
    fake->push(QStringLiteral("thing:changed"), Json{{"x", 1}});
    fake->push(QStringLiteral("thing:changed"), Json{{"n", 2}});
    EXPECT_EQ(*p.seen, std::vector<int>{2});
    EXPECT_EQ(others, 2);
    EXPECT_EQ(log.matching("probe event.error: thing:changed ").size(), 1u);

    // A typed payload that cannot be read skips the handler; a readable one reaches it.
    fake->push(QStringLiteral("user:updated"), Json::array({1}));
    fake->push(QStringLiteral("user:updated"),
               Json{{"id", "u1"}, {"username", "una"}, {"displayName", "Una"}});
    EXPECT_EQ(p.users, QStringList{QStringLiteral("u1")});
}

TEST_F(GatewayFeatureTest, SubscriptionsEndWithTheBuildThatMadeThem) {
    probe();
    container->invalidate(probeProvider);
    const auto seen = probe().seen;  // built again: one subscription each, not two
    fake->push(QStringLiteral("thing:changed"), Json{{"n", 1}});
    EXPECT_EQ(*seen, std::vector<int>{1});

    container->dispose();
    // Nothing listens any more: a push after the disposal reaches no one and breaks nothing.
    fake->push(QStringLiteral("thing:changed"), Json{{"n", 2}});
    EXPECT_EQ(*seen, std::vector<int>{1});
}

TEST_F(GatewayFeatureTest, TheBootstrapRetriesUntilItSucceedsAndStopsWithTheConnection) {
    net::bootstrapRetryWait() = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    Probe& p = probe();
    setConnected(true);
    int attempts = 0;
    p.gateway.runBootstrap(p.aliveToken(), [&attempts]() -> QCoro::Task<bool> {
        ++attempts;
        co_return attempts == 3;
    });
    ASSERT_TRUE(spinUntil([&] {
        state::drainMicrotasks();
        return attempts == 3;
    }));
    for (int i = 0; i < 20; ++i) state::drainMicrotasks();
    EXPECT_EQ(attempts, 3);  // a success ends the loop

    // While the gateway is away a failing load is not tried again.
    setConnected(false);
    int offline = 0;
    p.gateway.runBootstrap(p.aliveToken(), [&offline]() -> QCoro::Task<bool> {
        ++offline;
        co_return false;
    });
    for (int i = 0; i < 20; ++i) state::drainMicrotasks();
    EXPECT_EQ(offline, 1);

    // A build that ends stops its loop.
    net::bootstrapRetryWait() = [](std::chrono::milliseconds) -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    };
    setConnected(true);
    auto ended = std::make_shared<int>(0);
    p.gateway.runBootstrap(p.aliveToken(), [ended]() -> QCoro::Task<bool> {
        ++*ended;
        co_return false;
    });
    ASSERT_TRUE(spinUntil([&] { return *ended >= 2; }));  // failing, it is tried again
    container->invalidate(probeProvider);
    const int atEnd = *ended;
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(*ended, atEnd);
}

}  // namespace
