// The privacy settings on the development backend: each signed-in user reads their own, and a change made
// by one (invisible, a level) is what that user reads back later, while another user's stay as they were.
#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/contracts/privacy.gen.h"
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
        const QString token = server.demoAccessToken(name);
        if (token.isEmpty()) return nullptr;
        auto client = test::connectingOpsClient(token, nullptr, &watch);
        if (!test::spinUntil([&] { return client->connected(); })) return nullptr;
        return client;
    }

    test::DevServer server;
    config::AppConfig saved;
    net::NetworkWatch watch;
    std::unique_ptr<test::OpsClient> anna;
    std::unique_ptr<test::OpsClient> boris;
};

TEST_F(PrivacyBackend, AChangeIsKeptForItsUserAlone) {
    const contracts::PrivacySettingsPayload first = test::runTask(anna->people().getPrivacySettings());
    EXPECT_FALSE(first.invisible);
    EXPECT_EQ(first.dms, PrivacyLevel::everyone);

    net::PeopleOps::PrivacyChange change;
    change.invisible = true;
    change.dms = PrivacyLevel::friends;
    const contracts::PrivacySettingsPayload answer = test::runTask(anna->people().setPrivacy(change));
    EXPECT_TRUE(answer.invisible);
    EXPECT_EQ(answer.dms, PrivacyLevel::friends);

    const contracts::PrivacySettingsPayload again = test::runTask(anna->people().getPrivacySettings());
    EXPECT_TRUE(again.invisible);
    EXPECT_EQ(again.dms, PrivacyLevel::friends);
    EXPECT_EQ(again.calls, PrivacyLevel::everyone);

    const contracts::PrivacySettingsPayload theirs = test::runTask(boris->people().getPrivacySettings());
    EXPECT_FALSE(theirs.invisible);
    EXPECT_EQ(theirs.dms, PrivacyLevel::everyone);

    net::PeopleOps::PrivacyChange back;
    back.invisible = false;
    EXPECT_FALSE(test::runTask(anna->people().setPrivacy(back)).invisible);
    EXPECT_EQ(test::runTask(anna->people().getPrivacySettings()).dms, PrivacyLevel::friends);
}

}  // namespace
