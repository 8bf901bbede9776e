// The people of a call room on the development backend (the seeded world): entering by the link counts the
// user in, and leaving the room's voice channel, by leaving voice or by moving to another channel, takes her
// out again, so the room's card offers to join once more.
#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/contracts/call_room.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/ops/call_room_results.gen.h"
#include "core/net/ops/voice_ops.h"
#include "dev_server.h"
#include "ops_test_support.h"
#include "run_task.h"

using namespace talemo;

namespace {

class CallRoomPeopleBackend : public ::testing::Test {
protected:
    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server.start());
        saved = config::AppConfig::current();
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        client = test::connectedDemoClient(server, QStringLiteral("anna"), nullptr, &watch);
        ASSERT_TRUE(client);
    }
    void TearDown() override {
        if (client) client->dispose();
        client.reset();
        test::spinFor(std::chrono::milliseconds(10));
        config::AppConfig::setCurrent(saved);
    }
    contracts::CallRoomCardPayload card() {
        return test::runTask(client->callRooms().callRoomResolve(QStringLiteral("StandUp7")));
    }

    test::DevServer server;
    config::AppConfig saved;
    net::NetworkWatch watch;
    std::unique_ptr<test::OpsClient> client;
};

TEST_F(CallRoomPeopleBackend, LeavingTheRoomsVoiceChannelLeavesTheRoom) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(const test::OpsClient&)> leave;
    };
    const std::vector<Case> cases{
        {"leave", [](const test::OpsClient& c) { return c.voice().voiceLeave(QStringLiteral("244")); }},
        {"switch",
         [](const test::OpsClient& c) -> QCoro::Task<> {
             auto joining = c.voice().voiceJoin(QStringLiteral("236"), false, false);
             co_await std::move(joining);
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const auto before = card();
        EXPECT_FALSE(before.inside);
        // The room asks first: Boris, its host, lets Anna in.
        const net::CallRoomEntry knocked =
            test::runTask(client->callRooms().callRoomJoin(QStringLiteral("StandUp7")));
        if (knocked.waiting) {
            EXPECT_EQ(knocked.roomId, std::optional<QString>(QStringLiteral("cr-1")));
            auto boris =
                test::connectingOpsClient(server.demoAccessToken(QStringLiteral("boris")), nullptr, &watch);
            ASSERT_TRUE(test::spinUntil([&] { return boris->connected(); }));
            test::runTask(boris->callRooms().callRoomAnswer(QStringLiteral("cr-1"), true,
                                                            QStringLiteral("25955942400012")));
            boris->dispose();
        }
        test::runTask(client->voice().voiceJoin(QStringLiteral("244"), false, false));
        const auto in = card();
        EXPECT_TRUE(in.inside);
        EXPECT_EQ(in.count, before.count + 1);
        test::runTask(item.leave(*client));
        const auto out = card();
        EXPECT_FALSE(out.inside);
        EXPECT_EQ(out.count, before.count);
        test::runTask(client->voice().voiceLeave(QStringLiteral("236")));
    }
}

}  // namespace

namespace {

// Boris is among the seeded room's people but not in its voice channel: the card lets him join.
TEST_F(CallRoomPeopleBackend, APersonOfTheRoomWhoIsNotInTheCallMayJoin) {
    const QString token = server.demoAccessToken(QStringLiteral("boris"));
    auto boris = test::connectingOpsClient(token, nullptr, &watch);
    ASSERT_TRUE(test::spinUntil([&] { return boris->connected(); }));
    const auto resolve = [&] {
        return test::runTask(boris->callRooms().callRoomResolve(QStringLiteral("StandUp7")));
    };
    EXPECT_FALSE(resolve().inside);
    test::runTask(boris->voice().voiceJoin(QStringLiteral("244"), false, false));
    EXPECT_TRUE(resolve().inside);
    boris->dispose();
}

}  // namespace
