// The privacy controller on the fake gateway: the snapshot and its own first load, retries, the pushed
// events, failures, and replies that arrive out of order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/net/completer.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/rest/bootstrap_retry.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "fixed_connection.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::settings;
using namespace std::chrono_literals;
using contracts::PrivacyLevel;

namespace {

// A bootstrap that only the test moves.
class StillBootstrap : public bootstrap::BootstrapController {
public:
    bootstrap::BootstrapState build() override { return {}; }
};

Json user(const char* id) {
    return {{"id", id}, {"username", std::string("user-") + id}, {"displayName", std::string("User ") + id}};
}

Json privacy(Json members = Json::object()) {
    Json out = {
        {"friendRequests", "everyone"}, {"search", "everyone"}, {"dms", "friends"},  {"calls", "everyone"},
        {"videoCalls", "everyone"},     {"online", "everyone"}, {"invisible", false}};
    for (auto it = members.begin(); it != members.end(); ++it) out[it.key()] = it.value();
    return out;
}

class PrivacyControllerTest : public ::testing::Test {
protected:
    explicit PrivacyControllerTest(bool online = false) {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [online] { return std::make_shared<test::FixedConnection>(online); }),
            bootstrap::bootstrapControllerProvider.overrideWith(
                [] { return std::make_shared<StillBootstrap>(); }),
        });
        subscription = container->listen(preferences::privacyControllerProvider, [](auto*, auto&) {});
        // The retry's pauses run on the test's clock.
        savedWait = net::bootstrapRetryWait();
        net::bootstrapRetryWait() = [this](std::chrono::milliseconds pause) -> QCoro::Task<> {
            pauses.push_back(pause);
            auto done = std::make_shared<net::Completer<bool>>();
            auto timer = clock.createTimer([done] { done->complete(true); });
            timer->start(pause);
            co_await *done;
        };
    }
    ~PrivacyControllerTest() override {
        subscription.close();
        container->dispose();
        net::bootstrapRetryWait() = savedWait;
    }
    preferences::PrivacyController& controller() {
        return container->read(preferences::privacyControllerProvider.notifier());
    }
    preferences::PrivacyState now() { return container->read(preferences::privacyControllerProvider); }
    std::size_t calls(const char* event) const { return fake->payloads(QString::fromLatin1(event)).size(); }
    void phase(bootstrap::BootstrapPhase phase, const Json& snapshot = nullptr) {
        std::shared_ptr<const contracts::ReadySnapshot> ready;
        if (!snapshot.is_null())
            ready = std::make_shared<const contracts::ReadySnapshot>(
                contracts::ReadySnapshot::fromJson(snapshot));
        container->read(bootstrap::bootstrapControllerProvider.notifier())
            .setState({.phase = phase, .epoch = ++epoch, .snapshot = ready});
    }
    // Lets replies that come through the event loop land.
    void settle() { test::spinFor(20ms); }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription subscription;
    int epoch = 0;
    std::vector<std::chrono::milliseconds> pauses;
    net::BootstrapRetryWait savedWait;
};

// Connected from the start: a controller made then runs its own first load at once.
class PrivacyControllerOnlineTest : public PrivacyControllerTest {
protected:
    PrivacyControllerOnlineTest() : PrivacyControllerTest(true) {}
};

}  // namespace

TEST_F(PrivacyControllerTest, TheReadySnapshotFillsSettingsAndBlocksWithoutAsking) {
    EXPECT_FALSE(now().settings);
    phase(bootstrap::BootstrapPhase::ready,
          {{"me", user("me")},
           {"serverTs", 1},
           {"privacy", privacy({{"invisible", true}, {"links", "friends"}})},
           {"blocks", Json::array({user("b1"), user("b2")})}});
    const preferences::PrivacyState s = now();
    ASSERT_TRUE(s.settings);
    EXPECT_TRUE(s.invisible());
    EXPECT_EQ(s.settings->links, PrivacyLevel::friends);
    EXPECT_EQ(s.settings->voice, std::nullopt);
    EXPECT_EQ(s.blockedIds(), (QSet<QString>{QStringLiteral("b1"), QStringLiteral("b2")}));
    EXPECT_EQ(fake->received().size(), 0u);
}

// Without a snapshot the controller loads the whole record itself: the settings are there at once, not
// only once a screen asks for them.
TEST_F(PrivacyControllerTest, TheFallbackLoadsSettingsAndBlocks) {
    fake->reply(QStringLiteral("privacy:get"), privacy({{"invisible", true}, {"online", "friends"}}));
    fake->reply(QStringLiteral("blocks:list"), Json::array({user("b1")}));
    phase(bootstrap::BootstrapPhase::fallback);
    ASSERT_TRUE(test::spinUntil([&] { return now().settings.has_value() && !now().loading; }));
    EXPECT_TRUE(now().invisible());
    EXPECT_EQ(now().settings->online, PrivacyLevel::friends);
    EXPECT_TRUE(now().isBlocked(QStringLiteral("b1")));
    EXPECT_EQ(calls("privacy:get"), 1u);
    EXPECT_EQ(calls("blocks:list"), 1u);
    EXPECT_FALSE(now().error);
}

TEST_F(PrivacyControllerOnlineTest, TheOwnLoadRetriesAfterTwoFourEightSecondsUpToThirty) {
    fake->refuse(QStringLiteral("privacy:get"), QStringLiteral("busy"), {.times = 0});
    ASSERT_TRUE(test::spinUntil([&] { return calls("privacy:get") == 1 && !now().loading; }));
    EXPECT_TRUE(now().error);
    const std::pair<std::chrono::milliseconds, std::size_t> steps[] = {{2s, 2},  {4s, 3},  {8s, 4},
                                                                       {16s, 5}, {30s, 6}, {30s, 7}};
    for (const auto& [wait, expected] : steps) {
        clock.advance(wait - 10ms);
        settle();
        EXPECT_EQ(calls("privacy:get"), expected - 1) << wait.count();
        clock.advance(10ms);
        ASSERT_TRUE(test::spinUntil([&, expected = expected] { return calls("privacy:get") == expected; }))
            << wait.count();
        ASSERT_TRUE(test::spinUntil([&] { return !now().loading; }));
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 30s, 30s, 30s}));
    EXPECT_TRUE(log.contains(QStringLiteral("bootstrap.privacy retry in=2s")));
    EXPECT_TRUE(log.contains(QStringLiteral("bootstrap.privacy retry in=30s")));
    // A snapshot ends the retry and replaces both copies.
    phase(
        bootstrap::BootstrapPhase::ready,
        {{"me", user("me")}, {"serverTs", 1}, {"privacy", privacy()}, {"blocks", Json::array({user("b9")})}});
    EXPECT_TRUE(now().settings);
    EXPECT_TRUE(now().isBlocked(QStringLiteral("b9")));
    EXPECT_FALSE(now().error);
    clock.advance(60s);
    settle();
    EXPECT_EQ(calls("privacy:get"), 7u);
}

TEST_F(PrivacyControllerTest, PushedEventsFetchWhatChanged) {
    fake->reply(QStringLiteral("blocks:list"), Json::array({user("b1")}), {.times = 0});
    fake->reply(QStringLiteral("privacy:get"), privacy({{"invisible", true}}), {.times = 0});
    fake->push(QStringLiteral("blocks:updated"), {{"anything", 1}});
    ASSERT_TRUE(test::spinUntil([&] { return now().isBlocked(QStringLiteral("b1")); }));
    EXPECT_EQ(calls("blocks:list"), 1u);
    EXPECT_EQ(calls("privacy:get"), 0u);
    fake->push(QStringLiteral("privacy:updated"), nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return now().invisible(); }));
    EXPECT_EQ(calls("privacy:get"), 1u);
    EXPECT_EQ(calls("blocks:list"), 2u);
    ASSERT_EQ(fake->received().size(), 3u);
    EXPECT_EQ(fake->received()[1].event, QStringLiteral("privacy:get"));
    EXPECT_EQ(fake->received()[2].event, QStringLiteral("blocks:list"));
}

TEST_F(PrivacyControllerTest, AFailedLoadKeepsTheCopiesAndTheNextOneClearsTheError) {
    fake->reply(QStringLiteral("privacy:get"), privacy({{"invisible", true}}));
    fake->reply(QStringLiteral("blocks:list"), Json::array({user("b1")}));
    test::runTask(controller().load());
    ASSERT_TRUE(now().invisible());
    // Only the blocked list fails: the new settings are dropped as well.
    fake->reply(QStringLiteral("privacy:get"), privacy({{"invisible", false}}));
    fake->refuse(QStringLiteral("blocks:list"), QStringLiteral("nope"));
    test::runTask(controller().load());
    EXPECT_TRUE(now().error);
    EXPECT_FALSE(now().loading);
    EXPECT_TRUE(now().invisible());
    EXPECT_TRUE(now().isBlocked(QStringLiteral("b1")));
    EXPECT_TRUE(log.contains(QStringLiteral("privacy load.error: ")));
    fake->reply(QStringLiteral("privacy:get"), privacy());
    fake->reply(QStringLiteral("blocks:list"), Json::array());
    test::runTask(controller().load());
    EXPECT_FALSE(now().error);
    EXPECT_FALSE(now().invisible());
    EXPECT_TRUE(now().blockedIds().isEmpty());
}

// A reply to a request sent before a change must not undo the change when it comes last.
TEST_F(PrivacyControllerTest, AnOlderLoadNeverOverwritesANewerChange) {
    fake->reply(QStringLiteral("privacy:get"), privacy({{"invisible", false}}), {.delay = 500ms});
    fake->reply(QStringLiteral("blocks:list"), Json::array({user("old")}), {.delay = 200ms});
    fake->reply(QStringLiteral("privacy:set"), privacy({{"invisible", true}}), {.delay = 100ms});
    fake->reply(QStringLiteral("blocks:add"), Json::array({user("old"), user("new")}), {.delay = 10ms});
    bool loaded = false;
    auto loadThenMark = [&]() -> QCoro::Task<> {
        auto step = controller().load();
        co_await std::move(step);
        loaded = true;
    };
    auto loading = loadThenMark();
    EXPECT_TRUE(now().loading);
    auto changing = controller().setInvisible(true);
    clock.advance(100ms);
    test::runTask(std::move(changing));
    EXPECT_TRUE(now().invisible());
    EXPECT_TRUE(now().loading);
    // The settings reply of the load comes now, older than the change; the load then asks for the list.
    clock.advance(400ms);
    settle();
    EXPECT_TRUE(now().invisible());
    auto blocking = controller().block(QStringLiteral("new"));
    clock.advance(10ms);
    test::runTask(std::move(blocking));
    EXPECT_TRUE(now().isBlocked(QStringLiteral("new")));
    clock.advance(200ms);
    ASSERT_TRUE(test::spinUntil([&] { return loaded; }));
    EXPECT_TRUE(now().invisible());
    EXPECT_TRUE(now().isBlocked(QStringLiteral("new")));
    EXPECT_FALSE(now().loading);
}

TEST_F(PrivacyControllerTest, TwoLoadsKeepLoadingUntilBothEnd) {
    fake->reply(QStringLiteral("privacy:get"), privacy(), {.delay = 10ms, .times = 0});
    fake->reply(QStringLiteral("blocks:list"), Json::array(), {.times = 0});
    auto first = controller().load();
    clock.advance(5ms);
    auto second = controller().load();
    clock.advance(5ms);
    test::runTask(std::move(first));
    EXPECT_TRUE(now().loading);
    clock.advance(5ms);
    test::runTask(std::move(second));
    EXPECT_FALSE(now().loading);
}

TEST_F(PrivacyControllerTest, ChangesSendOneKeyAndTakeTheWholeReply) {
    fake->reply(QStringLiteral("privacy:set"), privacy({{"dms", "nobody"}, {"voice", "friends"}}));
    test::runTask(controller().setLevel(preferences::PrivacySettingField::voice, PrivacyLevel::friends));
    EXPECT_EQ(fake->payloads(QStringLiteral("privacy:set")).back(), (Json{{"voice", "friends"}}));
    EXPECT_EQ(now().settings->dms, PrivacyLevel::nobody);
    EXPECT_EQ(now().settings->voice, PrivacyLevel::friends);
    fake->reply(QStringLiteral("privacy:set"), privacy({{"search", "bogus"}}));
    test::runTask(controller().setInvisible(false));
    EXPECT_EQ(fake->payloads(QStringLiteral("privacy:set")).back(), (Json{{"invisible", false}}));
    EXPECT_EQ(now().settings->search, PrivacyLevel::everyone);
    EXPECT_EQ(now().settings->voice, std::nullopt);
    fake->reply(QStringLiteral("privacy:exception:add"),
                privacy({{"dmExceptions", Json::array({user("u7")})}}));
    test::runTask(
        controller().addException(contracts::PrivacyExceptionScope::videoCalls, QStringLiteral("u7")));
    EXPECT_EQ(fake->payloads(QStringLiteral("privacy:exception:add")).back(),
              (Json{{"scope", "video_calls"}, {"userId", "u7"}}));
    ASSERT_EQ(now().settings->dmExceptions.size(), 1u);
}

TEST_F(PrivacyControllerTest, BlocksFollowTheServersListAndRefusalsReachTheCaller) {
    fake->reply(QStringLiteral("blocks:add"), Json::array({user("b2")}));
    test::runTask(controller().block(QStringLiteral("b1")));
    EXPECT_EQ(now().blockedIds(), QSet<QString>{QStringLiteral("b2")});
    // The set is built once per list: asking again gives the same set.
    EXPECT_EQ(&now().blockedIds(), &now().blockedIds());
    const auto before = now();
    fake->refuse(QStringLiteral("blocks:remove"), QStringLiteral("User not found"));
    bool threw = false;
    try {
        test::runTask(controller().unblock(QStringLiteral("b2")));
    } catch (const net::GatewayException& e) {
        threw = e.message() == u"User not found";
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(now(), before);
    EXPECT_TRUE(now().isBlocked(QStringLiteral("b2")));
}
