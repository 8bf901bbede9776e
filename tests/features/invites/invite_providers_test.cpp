// The invite preview shared by every screen that asks within a minute, and not asked again after a failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "fake_gateway.h"
#include "features/invites/invite_providers.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::invites;
using Preview = state::AsyncValue<contracts::InvitePreviewPayload>;

namespace {

Json preview(const char* code) {
    return {{"code", code},
            {"url", std::string("talemo://invite/") + code},
            {"server", {{"id", "s1"}, {"name", "Garden"}}},
            {"memberCount", 3},
            {"onlineCount", 1}};
}

class InvitePreviewProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(static_cast<state::Clock*>(&clock)),
        });
    }
    void TearDown() override {
        state::drainMicrotasks();
        container->dispose();
    }
    // Opens the preview as the dialog does, until it has an answer, and closes it again.
    Preview look(const QString& code) {
        auto watch = container->listen(invitePreviewProvider(code), [](const Preview*, const Preview&) {});
        EXPECT_TRUE(
            test::spinUntil([&] { return !container->read(invitePreviewProvider(code)).isLoading(); }));
        const Preview value = container->read(invitePreviewProvider(code));
        watch.close();
        state::drainMicrotasks();
        return value;
    }
    std::size_t resolves() { return fake->payloads(QStringLiteral("invite:resolve")).size(); }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(InvitePreviewProviderTest, OneCallServesAMinuteThenTheCodeIsAskedAgain) {
    fake->reply(QStringLiteral("invite:resolve"), preview("GardenGate"), {.times = 0});
    EXPECT_EQ(look(QStringLiteral("GardenGate")).value()->server.name, QStringLiteral("Garden"));
    clock.advance(std::chrono::seconds(59));
    state::drainMicrotasks();
    EXPECT_TRUE(look(QStringLiteral("GardenGate")).hasData());
    EXPECT_EQ(resolves(), 1u);  // the dialog closed, but the answer stayed

    clock.advance(std::chrono::seconds(2));
    state::drainMicrotasks();
    EXPECT_TRUE(look(QStringLiteral("GardenGate")).hasData());
    EXPECT_EQ(resolves(), 2u);
}

TEST_F(InvitePreviewProviderTest, AFailedPreviewIsNotRetried) {
    fake->refuse(QStringLiteral("invite:resolve"), QStringLiteral("invite_unknown"), {.times = 0});
    EXPECT_TRUE(look(QStringLiteral("gone")).hasError());
    EXPECT_TRUE(look(QStringLiteral("gone")).hasError());
    EXPECT_EQ(resolves(), 1u);
    // Invalidated (a new opening of the dialog): asked again.
    container->invalidate(invitePreviewProvider(QStringLiteral("gone")));
    EXPECT_TRUE(look(QStringLiteral("gone")).hasError());
    EXPECT_EQ(resolves(), 2u);
}
