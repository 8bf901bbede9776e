// The webhooks state on the fake gateway: loads per target, failures kept beside the last list, reloads on
// reconnection and "webhooks:changed" only for loaded targets, and overlapping loads of one target.
#include "features/control/settings/webhooks_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/control/settings/control_settings_rules.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using test::FakeGateway;

namespace {

// A gateway connection the test switches.
class Switchable : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {"webhooks"}};
    }
    void set(bool connected, QSet<QString> features) {
        net::GatewayConnectionState s = state();
        s.connected = connected;
        s.features = std::move(features);
        setState(std::move(s));
    }
};

Json listOf(std::initializer_list<const char*> names) {
    Json hooks = Json::array();
    int i = 0;
    for (const char* n : names) hooks.push_back({{"id", "w" + std::to_string(++i)}, {"name", n}});
    return Json{{"webhooks", hooks}, {"base", "https://hooks.example.org/"}};
}

class WebhooksControllerTest : public ::testing::Test {
protected:
    WebhooksControllerTest() {
        fake->setConnected(true);
        fake->setFeatures({"webhooks"});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Switchable>(); }),
        });
        container->read(webhooksControllerProvider);
    }
    ~WebhooksControllerTest() override {
        container.reset();
        state::drainMicrotasks();
    }
    WebhooksController& controller() { return container->read(webhooksControllerProvider.notifier()); }
    const WebhooksState& st() { return controller().state(); }
    Switchable& gateway() {
        return static_cast<Switchable&>(container->read(net::gatewayConnectionProvider.notifier()));
    }
    void pass() {
        for (int i = 0; i < 10; ++i) {
            clock.advance(50ms);
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    std::size_t lists() const { return fake->payloads("webhooks:list").size(); }

    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

const QString kControl = webhookTargetOfControl("c1");
const QString kChannel = webhookTargetOfChannel("ch2");

}  // namespace

TEST_F(WebhooksControllerTest, ALoadAsksByTargetAndAFailureKeepsTheLastList) {
    EXPECT_TRUE(st().served);
    fake->reply("webhooks:list", listOf({"Deploy"}));
    test::runTask(controller().load(kControl));
    ASSERT_EQ(fake->payloads("webhooks:list").back(), (Json{{"controlId", "c1"}}));
    ASSERT_TRUE(st().lists.contains(kControl));
    EXPECT_EQ(st().lists.at(kControl).webhooks.size(), 1u);
    fake->refuse("webhooks:list", "webhooks:list: webhook_forbidden");
    test::runTask(controller().load(kControl));
    EXPECT_EQ(st().lists.at(kControl).webhooks.size(), 1u);
    EXPECT_TRUE(st().errors.contains(kControl));
    fake->reply("webhooks:list", listOf({"Deploy", "Alarm"}));
    test::runTask(controller().load(kControl));
    EXPECT_FALSE(st().errors.contains(kControl));
    EXPECT_EQ(st().lists.at(kControl).webhooks.size(), 2u);
}

TEST_F(WebhooksControllerTest, ChangesReloadOnlyLoadedTargets) {
    fake->reply("webhooks:list", listOf({"Deploy"}), {.times = 0});
    test::runTask(controller().load(kControl));
    const std::size_t before = lists();
    fake->push("webhooks:changed", Json{{"channelId", "never-loaded"}});
    fake->push("webhooks:changed", Json{{"controlId", 5}});
    fake->push("webhooks:changed", Json::array());
    pass();
    EXPECT_EQ(lists(), before);
    fake->push("webhooks:changed", Json{{"controlId", "c1"}});
    pass();
    EXPECT_EQ(lists(), before + 1);
    EXPECT_EQ(fake->payloads("webhooks:list").back(), (Json{{"controlId", "c1"}}));
}

TEST_F(WebhooksControllerTest, AReconnectionReloadsEachListedTargetOnceAndAFailedOnlyTargetNot) {
    fake->reply("webhooks:list", listOf({"Deploy"}), {.times = 2});
    test::runTask(controller().load(kControl));
    test::runTask(controller().load(kChannel));
    fake->refuse("webhooks:list", "webhooks:list: boom");
    test::runTask(controller().load(webhookTargetOfChannel("bad")));
    fake->reply("webhooks:list", listOf({"Deploy"}), {.times = 0});
    const std::size_t before = lists();
    // Still connected and serving: nothing.
    gateway().set(true, {"webhooks", "other"});
    pass();
    EXPECT_EQ(lists(), before);
    gateway().set(false, {"webhooks"});
    pass();
    // Without the feature the lists stay.
    gateway().set(false, {});
    pass();
    EXPECT_FALSE(st().served);
    EXPECT_EQ(st().lists.size(), 2u);
    gateway().set(true, {"webhooks"});
    pass();
    EXPECT_TRUE(st().served);
    EXPECT_EQ(lists(), before + 2);
}

TEST_F(WebhooksControllerTest, OfOverlappingLoadsTheNewestAskedDecides) {
    // The older answer comes last.
    fake->reply("webhooks:list", listOf({"Old"}), {.delay = 300ms});
    fake->reply("webhooks:list", listOf({"New", "Newer"}), {.delay = 100ms});
    auto older = controller().load(kControl);
    auto newer = controller().load(kControl);
    for (int i = 0; i < 10; ++i) {
        clock.advance(50ms);
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
    test::runTask(std::move(older));
    test::runTask(std::move(newer));
    ASSERT_TRUE(st().lists.contains(kControl));
    EXPECT_EQ(st().lists.at(kControl).webhooks.size(), 2u);
    EXPECT_EQ(st().lists.at(kControl).webhooks[0].name, "New");
}
