// The role preview: the order of the role choice, the button names, and its loader on the fake gateway
// (nothing asked until a pick, the latest pick winning, a failed pick retried).
#include "features/control/control_role_preview.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using test::FakeGateway;
using test::runTask;

TEST(PreviewRoleOrder, DefaultLastOthersByPosition) {
    const auto detail = contracts::ServerDetailPayload::fromJson(Json::parse(R"({"id": "s", "name": "S",
        "ownerId": "u", "roles": [
          {"id": "e", "name": "everyone", "position": 0, "isDefault": true, "hoist": false},
          {"id": "r", "name": "Regulars", "position": 1, "isDefault": false, "hoist": false},
          {"id": "m", "name": "Mods", "position": 2, "isDefault": false, "hoist": false}]})"));
    const auto order = previewRoleOrder(detail.roles);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].id, "m");
    EXPECT_EQ(order[1].id, "r");
    EXPECT_EQ(order[2].id, "e");
}

TEST(PreviewButtonNames, OnlyButtonsTheRoleMayRun) {
    const auto preview = contracts::ControlRolePreview::fromJson(Json::parse(R"({"roleId": "r", "scenarios": [
        {"id": "1", "name": "Kick", "button": true, "run": false},
        {"id": "2", "name": "Check", "button": true, "run": true},
        {"id": "3", "name": "Quiet", "run": true}]})"));
    EXPECT_EQ(previewButtonNames(preview), QStringList{"Check"});
}

class RolePreviewLoaderTest : public ::testing::Test {
protected:
    RolePreviewLoaderTest() {
        fake->setConnected(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
        });
        loader =
            std::make_unique<ControlRolePreviewLoader>(container->read(net::controlCardOpsProvider), "c1");
    }
    ~RolePreviewLoaderTest() override {
        loader.reset();
        container.reset();
        state::drainMicrotasks();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<ControlRolePreviewLoader> loader;
};

TEST_F(RolePreviewLoaderTest, TheLatestPickWins) {
    fake->reply("control:rights:preview", Json{{"roleId", "a"}}, {.delay = 200ms});
    fake->reply("control:rights:preview", Json{{"roleId", "b"}, {"rights", {"control_view"}}},
                {.delay = 50ms});
    auto a = loader->pick("a");
    auto b = loader->pick("b");
    settle();
    clock.advance(50ms);
    runTask(std::move(b));
    clock.advance(200ms);
    runTask(std::move(a));
    ASSERT_TRUE(loader->view().preview.has_value());
    EXPECT_EQ(loader->view().preview->roleId, "b");
    EXPECT_FALSE(loader->view().loading);
    EXPECT_EQ(fake->payloads("control:rights:preview")[0], (Json{{"channelId", "c1"}, {"roleId", "a"}}));
}

TEST_F(RolePreviewLoaderTest, NoneAsksNothingAndClears) {
    EXPECT_TRUE(fake->payloads("control:rights:preview").empty());
    fake->reply("control:rights:preview", Json{{"roleId", "a"}});
    runTask(loader->pick("a"));
    ASSERT_TRUE(loader->view().preview.has_value());
    EXPECT_FALSE(loader->wantsPick("a"));
    runTask(loader->pick(QString()));
    EXPECT_FALSE(loader->view().preview.has_value());
    EXPECT_EQ(fake->payloads("control:rights:preview").size(), 1u);
}

TEST_F(RolePreviewLoaderTest, AFailedPickIsTriedAgain) {
    fake->refuse("control:rights:preview", "control:rights:preview: control_forbidden");
    runTask(loader->pick("a"));
    EXPECT_EQ(loader->view().error, QStringLiteral("control_forbidden"));
    EXPECT_FALSE(loader->view().preview.has_value());
    EXPECT_TRUE(loader->wantsPick("a"));
    fake->reply("control:rights:preview", Json{{"roleId", "a"}});
    runTask(loader->pick("a"));
    EXPECT_TRUE(loader->view().preview.has_value());
    EXPECT_FALSE(loader->view().error.has_value());
}
