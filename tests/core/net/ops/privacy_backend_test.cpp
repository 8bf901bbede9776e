// The privacy settings on the development backend: each signed-in user reads their own, and a change made
// by one (invisible, a level) is what that user reads back later, while another user's stay as they were.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "core/config/app_config.h"
#include "core/contracts/privacy.gen.h"
#include "core/contracts/user.gen.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/ops/people_ops.h"
#include "dev_server.h"
#include "ops_test_support.h"
#include "run_task.h"

using namespace talemo;
using contracts::PrivacyLevel;

namespace {

class PrivacyBackend : public ::testing::Test {
protected:
    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server.start());
        saved = config::AppConfig::current();
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        anna = signIn(QStringLiteral("anna"));
        boris = signIn(QStringLiteral("boris"));
        ASSERT_TRUE(anna && boris);
    }
    void TearDown() override {
        for (auto* c : {&anna, &boris}) {
            if (*c) (*c)->dispose();
            c->reset();
        }
        test::spinFor(std::chrono::milliseconds(10));
        config::AppConfig::setCurrent(saved);
    }
    std::unique_ptr<test::OpsClient> signIn(const QString& name) {
        return test::connectedDemoClient(server, name, nullptr, &watch);
    }

    test::DevServer server;
    config::AppConfig saved;
    net::NetworkWatch watch;
    std::unique_ptr<test::OpsClient> anna;
    std::unique_ptr<test::OpsClient> boris;
};

TEST_F(PrivacyBackend, AChangeIsKeptForItsUserAloneAndReachesTheirOtherDevices) {
    const contracts::PrivacySettingsPayload first = test::runTask(anna->people().getPrivacySettings());
    EXPECT_FALSE(first.invisible);
    EXPECT_EQ(first.dms, PrivacyLevel::friendsOfFriends);
    EXPECT_EQ(first.online, PrivacyLevel::friends);
    ASSERT_EQ(first.dmExceptions.size(), 1u);
    EXPECT_EQ(first.voice, PrivacyLevel::everyone);

    auto second = signIn(QStringLiteral("anna"));
    ASSERT_TRUE(second);
    int updates = 0;
    auto unsubscribe =
        second->gateway().on(QStringLiteral("privacy:updated"), [&](const Json&) { ++updates; });
    net::PeopleOps::PrivacyChange change;
    change.invisible = true;
    const contracts::PrivacySettingsPayload answer = test::runTask(anna->people().setPrivacy(change));
    EXPECT_TRUE(answer.invisible);
    EXPECT_EQ(answer.dms, PrivacyLevel::friendsOfFriends);
    EXPECT_TRUE(test::spinUntil([&] { return updates == 1; }));

    // Invisible: her friends see her offline.
    bool offline = false;
    for (const auto& friendOfBoris : test::runTask(boris->people().listFriends())) {
        if (friendOfBoris.id == u"25955942400012") offline = friendOfBoris.status == u"offline";
    }
    EXPECT_TRUE(offline);

    const contracts::PrivacySettingsPayload again = test::runTask(second->people().getPrivacySettings());
    EXPECT_TRUE(again.invisible);
    EXPECT_EQ(again.calls, PrivacyLevel::everyone);

    // Boris's record has no voice or links levels.
    const contracts::PrivacySettingsPayload theirs = test::runTask(boris->people().getPrivacySettings());
    EXPECT_FALSE(theirs.invisible);
    EXPECT_EQ(theirs.voice, std::nullopt);
    EXPECT_EQ(theirs.links, std::nullopt);

    // Exactly one valid key per change.
    net::PeopleOps::PrivacyChange two;
    two.invisible = false;
    two.dms = PrivacyLevel::nobody;
    EXPECT_THROW(test::runTask(anna->people().setPrivacy(two)), net::GatewayException);
    EXPECT_THROW(test::runTask(anna->people().addPrivacyException(contracts::PrivacyExceptionScope::calls,
                                                                  QStringLiteral("no-such-user"))),
                 net::GatewayException);

    // Another device's change, as the test control makes it.
    server.control(QStringLiteral("/privacy/set"), {{"invisible", false}, {"online", "nobody"}});
    EXPECT_TRUE(test::spinUntil([&] { return updates == 2; }));
    const contracts::PrivacySettingsPayload last = test::runTask(anna->people().getPrivacySettings());
    EXPECT_FALSE(last.invisible);
    EXPECT_EQ(last.online, PrivacyLevel::nobody);
    unsubscribe();
    second->dispose();
}

}  // namespace
