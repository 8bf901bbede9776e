// The invites of a server: the load, the pushed events, edits and revokes that the server refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "fake_gateway.h"
#include "features/invites/server_invites.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::invites;

namespace {

Json invite(const char* code) {
    return {{"code", code},
            {"url", std::string("https://talemo.example/invite/") + code},
            {"serverId", "s1"},
            {"createdAt", "2027-01-01T00:00:00Z"}};
}

class ServerInvitesTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(static_cast<state::Clock*>(&clock)),
        });
    }
    void TearDown() override {
        watch.close();
        state::drainMicrotasks();
        container->dispose();
    }
    // Watches the server's invites (as the invites tab does) until the first load ended.
    ServerInvites& open(Json listed) {
        fake->reply(QStringLiteral("invite:list"), std::move(listed));
        watch = container->listen(serverInvitesProvider(QStringLiteral("s1")),
                                  [](const ServerInvitesState*, const ServerInvitesState&) {});
        EXPECT_TRUE(test::spinUntil([&] { return state().loaded; }));
        return container->read(serverInvitesProvider(QStringLiteral("s1")).notifier());
    }
    ServerInvitesState state() { return container->read(serverInvitesProvider(QStringLiteral("s1"))); }
    QStringList codes() {
        QStringList out;
        for (const auto& i : state().invites) out.append(i.code);
        return out;
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription watch;
};

}  // namespace

TEST_F(ServerInvitesTest, EventsOfTheServerKeepTheListCurrent) {
    open(Json::array({invite("A"), invite("B")}));
    EXPECT_EQ(codes(), (QStringList{"A", "B"}));
    Json changed = invite("B");
    changed["uses"] = 3;
    fake->push(QStringLiteral("invite:created"), changed);      // known code: in place
    fake->push(QStringLiteral("invite:created"), invite("C"));  // new code: in front
    Json foreign = invite("D");
    foreign["serverId"] = "s2";
    fake->push(QStringLiteral("invite:created"), foreign);
    fake->push(QStringLiteral("invite:deleted"), Json{{"serverId", "s2"}, {"code", "A"}});
    fake->push(QStringLiteral("invite:created"), Json{{"serverId", "s1"}, {"code", 5}});  // unreadable
    EXPECT_EQ(codes(), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(state().invites[2].uses, 3);
    fake->push(QStringLiteral("invite:deleted"), Json{{"serverId", "s1"}, {"code", "A"}});
    EXPECT_EQ(codes(), (QStringList{"C", "B"}));
}

TEST_F(ServerInvitesTest, AFailedFirstLoadKeepsTheFailure) {
    fake->refuse(QStringLiteral("invite:list"), QStringLiteral("Missing permission"));
    watch = container->listen(serverInvitesProvider(QStringLiteral("s1")),
                              [](const ServerInvitesState*, const ServerInvitesState&) {});
    ASSERT_TRUE(test::spinUntil([&] { return state().loaded; }));
    EXPECT_FALSE(state().loading);
    EXPECT_TRUE(state().invites.empty());
    EXPECT_TRUE(state().error);
}

TEST_F(ServerInvitesTest, ARefusedRevokeBringsBackOnlyThatInvite) {
    ServerInvites& invites = open(Json::array({invite("A"), invite("B"), invite("C")}));
    fake->refuse(QStringLiteral("invite:revoke"), QStringLiteral("Missing permission"),
                 {.when = {{"code", "A"}}});
    fake->reply(QStringLiteral("invite:revoke"), nullptr, {.when = {{"code", "B"}}});
    auto first = invites.revoke(QStringLiteral("A"));
    auto second = invites.revoke(QStringLiteral("B"));
    EXPECT_EQ(codes(), QStringList{"C"});  // both rows go at once
    test::runTask(std::move(second));
    EXPECT_THROW(test::runTask(std::move(first)), net::GatewayException);
    // A comes back at its old place; B, revoked meanwhile, stays gone.
    EXPECT_EQ(codes(), (QStringList{"A", "C"}));
}

TEST_F(ServerInvitesTest, ARefusedRevokeLeavesWhatChangedMeanwhile) {
    ServerInvites& invites = open(Json::array({invite("A"), invite("B")}));
    fake->refuse(QStringLiteral("invite:revoke"), QStringLiteral("Missing permission"), {.times = 0});
    auto deleted = invites.revoke(QStringLiteral("A"));
    fake->push(QStringLiteral("invite:deleted"), Json{{"serverId", "s1"}, {"code", "A"}});
    EXPECT_THROW(test::runTask(std::move(deleted)), net::GatewayException);
    EXPECT_EQ(codes(), QStringList{"B"});  // deleted by someone else meanwhile

    auto listedAgain = invites.revoke(QStringLiteral("B"));
    Json again = invite("B");
    again["uses"] = 7;
    fake->push(QStringLiteral("invite:created"), again);
    EXPECT_THROW(test::runTask(std::move(listedAgain)), net::GatewayException);
    ASSERT_EQ(codes(), QStringList{"B"});  // listed again: not a second time
    EXPECT_EQ(state().invites[0].uses, 7);
}

TEST_F(ServerInvitesTest, EditSendsOnlyWhatChanges) {
    ServerInvites& invites = open(Json::array({invite("A")}));
    Json answered = invite("A");
    answered["maxAgeSeconds"] = 3600;
    fake->reply(QStringLiteral("invite:update"), answered);
    fake->reply(QStringLiteral("invite:update"), invite("A"));
    test::runTask(invites.edit(QStringLiteral("A"), 1.0, std::nullopt, std::nullopt, true, false));
    test::runTask(invites.edit(QStringLiteral("A"), std::nullopt, std::nullopt, std::nullopt, false, true));
    const auto sent = fake->payloads(QStringLiteral("invite:update"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value("expiresInHours", Json()), Json(1));
    EXPECT_FALSE(sent[0].contains("maxUses"));
    EXPECT_TRUE(sent[1].contains("maxUses"));
    EXPECT_TRUE(sent[1]["maxUses"].is_null());
    EXPECT_FALSE(sent[1].contains("expiresInHours"));
}
