// The cards controller on the fake gateway and the manual clock: watch throttling, refresh waits, shared
// level asks, presses with early events, lost acknowledgements and reconnections, replies and lists.
#include "features/control/cards/cards_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "card_test_world.h"
#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using test::FakeGateway;
using test::runTask;

namespace {

Json pressed(const char* runId, const char* status = "done") {
    return Json{{"cardId", "c1"}, {"buttonId", "b1"}, {"runId", runId}, {"status", status}};
}

Json reply(const char* runId, const char* text = "hi") {
    return Json{{"cardId", "c1"}, {"conversationId", "conv"}, {"runId", runId}, {"text", text}};
}

Json card(const char* id, const char* name) {
    return Json{{"id", id}, {"controlId", "k1"}, {"name", name}};
}

class CardsControllerTest : public ::testing::Test {
protected:
    CardsControllerTest() {
        fake->setConnected(true);
        fake->setFeatures({"controlScenarioRights"});
        container = test::cardsContainer(fake, &clock, test::serverWithControls({"k1", "k2"}));
        container->read(controlCardsControllerProvider);
    }
    ~CardsControllerTest() override {
        container.reset();
        state::drainMicrotasks();
    }
    ControlCardsController& cards() { return container->read(controlCardsControllerProvider.notifier()); }
    const ControlCardsState& st() { return cards().state(); }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }
    void link(bool connected) {
        fake->setConnected(connected);
        container->read(net::gatewayConnectionProvider.notifier());
        static_cast<test::CardsLink&>(container->read(net::gatewayConnectionProvider.notifier()))
            .set(connected);
        settle();
    }
    std::size_t count(const char* event) { return fake->payloads(QString::fromLatin1(event)).size(); }
    const CardPressState* pressState() { return st().pressOf(cardPressKey("c1", "b1")); }

    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(CardsControllerTest, WatchSendsOncePerConversationWithin25SecondsAndAgainAfterAReconnection) {
    cards().watch("conv");
    advance(24s);
    cards().watch("conv");
    EXPECT_EQ(count("control:card:watch"), 1u);
    EXPECT_EQ(fake->payloads("control:card:watch")[0], (Json{{"conversationId", "conv"}}));
    link(false);
    link(true);
    cards().watch("conv");
    EXPECT_EQ(count("control:card:watch"), 2u);
    advance(25s);
    cards().watch("conv");
    EXPECT_EQ(count("control:card:watch"), 3u);
}

TEST_F(CardsControllerTest, WatchWhileDisconnectedSendsAndRecordsNothing) {
    fake->setConnected(false);
    cards().watch("conv");
    EXPECT_EQ(count("control:card:watch"), 0u);
    fake->setConnected(true);
    cards().watch("conv");
    EXPECT_EQ(count("control:card:watch"), 1u);
}

TEST_F(CardsControllerTest, RefreshWaitCodesBecomeStoredWaits) {
    struct Row {
        const char* error;
        std::chrono::milliseconds wait;
    };
    const Row rows[] = {{"control:card:refresh: card_refresh_wait:0", 1000ms},
                        {"control:card:refresh: card_refresh_wait:", 1000ms},
                        {"control:card:refresh: card_refresh_wait:abc", 1000ms},
                        {"control:card:refresh: card_refresh_wait:-5", 1000ms},
                        {"control:card:refresh: card_refresh_wait:2500", 2500ms}};
    for (const Row& row : rows) {
        fake->refuse("control:card:refresh", row.error);
        const auto wait = runTask(cards().refresh("c1"));
        ASSERT_TRUE(wait.has_value()) << row.error;
        EXPECT_EQ(*wait, row.wait) << row.error;
        EXPECT_EQ(st().refreshWait.at("c1"), cards().now() + row.wait.count()) << row.error;
    }
    fake->reply("control:card:refresh", Json::object());
    EXPECT_FALSE(runTask(cards().refresh("c1")).has_value());
    fake->refuse("control:card:refresh", "control:card:refresh: control_forbidden");
    EXPECT_ANY_THROW(runTask(cards().refresh("c1")));
}

TEST_F(CardsControllerTest, TwoLevelAsksAtOnceShareOneRequest) {
    fake->reply("control:get", Json{{"channelId", "k1"}, {"serverId", "s1"}, {"level", "buttons"}},
                {.delay = 300ms});
    auto first = cards().level("k1");
    auto second = cards().level("k1");
    advance(300ms);
    EXPECT_EQ(runTask(std::move(first)), "buttons");
    EXPECT_EQ(runTask(std::move(second)), "buttons");
    EXPECT_EQ(count("control:get"), 1u);
    EXPECT_EQ(st().levelOf("k1"), QStringLiteral("buttons"));
}

TEST_F(CardsControllerTest, AFailedLevelAskGivesNoneToBothCallers) {
    fake->refuse("control:get", "control:get: control_not_found", {.delay = 100ms});
    auto first = cards().level("k2");
    auto second = cards().level("k2");
    advance(100ms);
    EXPECT_EQ(runTask(std::move(first)), "none");
    EXPECT_EQ(runTask(std::move(second)), "none");
    EXPECT_EQ(count("control:get"), 1u);
}

TEST_F(CardsControllerTest, AReplyBeforeTheAcknowledgementArrivesRightAfterIt) {
    fake->reply("control:card:press", Json{{"runId", "r1"}}, {.delay = 10s});
    auto pressing = cards().press("c1", "b1", Json::object());
    ASSERT_NE(pressState(), nullptr);
    EXPECT_FALSE(pressState()->runId);
    fake->push("control:card:reply", reply("r1"));
    EXPECT_TRUE(st().replies.empty());
    advance(10s);
    runTask(std::move(pressing));
    ASSERT_EQ(st().replies.count("c1"), 1u);
    EXPECT_EQ(st().replies.at("c1").front().text, "hi");
    EXPECT_EQ(pressState()->runId, QStringLiteral("r1"));
}

TEST_F(CardsControllerTest, AnEarlyReplyIsDroppedWhenAnotherEarlyEventComesAfter30Seconds) {
    fake->push("control:card:reply", reply("r1"));
    advance(15s);
    fake->reply("control:card:press", Json{{"runId", "r1"}}, {.delay = 19s});
    auto pressing = cards().press("c1", "b1", Json::object());
    advance(16s);
    fake->push("control:card:reply", reply("other"));
    advance(3s);
    runTask(std::move(pressing));
    EXPECT_EQ(st().replies.count("c1"), 0u);
}

TEST_F(CardsControllerTest, AnEarlyReplyWithoutLaterEventsIsStillDelivered) {
    fake->push("control:card:reply", reply("r1"));
    advance(15s);
    fake->reply("control:card:press", Json{{"runId", "r1"}}, {.delay = 19s});
    auto pressing = cards().press("c1", "b1", Json::object());
    advance(19s);
    runTask(std::move(pressing));
    EXPECT_EQ(st().replies.count("c1"), 1u);
}

TEST_F(CardsControllerTest, AnEndBeforeTheAcknowledgementEndsThePressAndClearsIt4SecondsLater) {
    fake->reply("control:card:press", Json{{"runId", "r1"}}, {.delay = 1s});
    auto pressing = cards().press("c1", "b1", Json::object(), Json("on"));
    fake->push("control:card:pressed", pressed("r1", "failed"));
    advance(1s);
    runTask(std::move(pressing));
    ASSERT_NE(pressState(), nullptr);
    EXPECT_EQ(pressState()->status, QStringLiteral("failed"));
    EXPECT_EQ(pressState()->value, Json("on"));
    advance(3900ms);
    EXPECT_NE(pressState(), nullptr);
    advance(200ms);
    EXPECT_EQ(pressState(), nullptr);
}

TEST_F(CardsControllerTest, APressWithoutEndGoesAway180SecondsAfterItsAcknowledgement) {
    fake->reply("control:card:press", Json{{"runId", "r1"}});
    runTask(cards().press("c1", "b1", Json::object()));
    ASSERT_NE(pressState(), nullptr);
    EXPECT_TRUE(pressState()->going());
    advance(179s);
    EXPECT_NE(pressState(), nullptr);
    advance(1s);
    EXPECT_EQ(pressState(), nullptr);
}

TEST_F(CardsControllerTest, ARefusedPressLeavesNoEntry) {
    fake->refuse("control:card:press", "control:card:press: control_forbidden");
    EXPECT_ANY_THROW(runTask(cards().press("c1", "b1", Json::object())));
    EXPECT_EQ(pressState(), nullptr);
}

TEST_F(CardsControllerTest, ALostAcknowledgementKeepsThePressAsMayHaveRunUntilItsEnd) {
    fake->silence("control:card:press");
    auto pressing = cards().press("c1", "b1", Json::object());
    advance(20s);
    EXPECT_ANY_THROW(runTask(std::move(pressing)));
    ASSERT_NE(pressState(), nullptr);
    EXPECT_TRUE(pressState()->unknown);
    EXPECT_FALSE(pressState()->going());
    // Its end, named by card and button, still reaches it.
    fake->push("control:card:pressed", pressed("r9", "done"));
    ASSERT_NE(pressState(), nullptr);
    EXPECT_EQ(pressState()->status, QStringLiteral("done"));
    EXPECT_FALSE(pressState()->unknown);
    advance(4s);
    EXPECT_EQ(pressState(), nullptr);
}

TEST_F(CardsControllerTest, ALostAcknowledgementStillShowsTheRepliesThatCameBeforeItsEnd) {
    fake->silence("control:card:press");
    auto pressing = cards().press("c1", "b1", Json::object());
    advance(20s);
    EXPECT_ANY_THROW(runTask(std::move(pressing)));
    fake->push("control:card:reply", reply("r9", "first"));
    fake->push("control:card:reply", reply("r9", "second"));
    EXPECT_TRUE(st().replies.empty());
    fake->push("control:card:pressed", pressed("r9", "done"));
    ASSERT_EQ(st().replies.count("c1"), 1u);
    const auto& shown = st().replies.at("c1");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "first");
    EXPECT_EQ(shown[1].text, "second");
    // A reply after the end, while the outcome is still shown, joins them.
    fake->push("control:card:reply", reply("r9", "late"));
    EXPECT_EQ(st().replies.at("c1").size(), 3u);
}

TEST_F(CardsControllerTest, ALostAcknowledgementWithoutEndGoesAwayAfter180Seconds) {
    fake->silence("control:card:press");
    auto pressing = cards().press("c1", "b1", Json::object());
    advance(20s);
    EXPECT_ANY_THROW(runTask(std::move(pressing)));
    advance(179s);
    ASSERT_NE(pressState(), nullptr);
    advance(1s);
    EXPECT_EQ(pressState(), nullptr);
}

TEST_F(CardsControllerTest, AfterAReconnectionAGoingPressReadsMayHaveRun) {
    fake->reply("control:card:press", Json{{"runId", "r1"}});
    runTask(cards().press("c1", "b1", Json::object()));
    link(false);
    link(true);
    ASSERT_NE(pressState(), nullptr);
    EXPECT_TRUE(pressState()->unknown);
    fake->push("control:card:pressed", pressed("r1"));
    EXPECT_EQ(pressState()->status, QStringLiteral("done"));
}

TEST_F(CardsControllerTest, RepliesKeepTheLast20OfACard) {
    fake->reply("control:card:press", Json{{"runId", "r1"}});
    runTask(cards().press("c1", "b1", Json::object()));
    for (int i = 0; i < 25; ++i) fake->push("control:card:reply", reply("r1", std::to_string(i).c_str()));
    ASSERT_EQ(st().replies.at("c1").size(), kRepliesKept);
    EXPECT_EQ(st().replies.at("c1").front().text, "5");
    EXPECT_EQ(st().replies.at("c1").back().text, "24");
    cards().hideReply("c1", "r1");
    EXPECT_EQ(st().replies.count("c1"), 0u);
}

TEST_F(CardsControllerTest, SwitchingToAnotherChannelEmptiesReplies) {
    fake->reply("control:card:press", Json{{"runId", "r1"}});
    runTask(cards().press("c1", "b1", Json::object()));
    fake->push("control:card:reply", reply("r1"));
    ASSERT_EQ(st().replies.size(), 1u);
    auto& views = container->read(view::viewControllerProvider.notifier());
    views.selectServer("s1", QStringLiteral("ch2"));
    settle();
    EXPECT_TRUE(st().replies.empty());
}

TEST_F(CardsControllerTest, SavingANewCardAppendsItToALoadedListOnly) {
    fake->reply("control:card:save", card("c9", "New"), {.times = 0});
    runTask(cards().save("k1", Json{{"name", "New"}}));
    EXPECT_EQ(st().lists.count("k1"), 0u);
    fake->reply("control:card:list", Json{{"cards", Json::array({card("c1", "One")})}}, {.times = 0});
    runTask(cards().loadList("k1"));
    runTask(cards().save("k1", Json{{"name", "New"}}));
    ASSERT_EQ(st().lists.at("k1")->size(), 2u);
    EXPECT_EQ(st().lists.at("k1")->back().card.id, "c9");
    fake->reply("control:card:delete", Json::object());
    runTask(cards().remove("k1", "c1", false));
    ASSERT_EQ(st().lists.at("k1")->size(), 1u);
    EXPECT_EQ(fake->payloads("control:card:delete")[0], (Json{{"cardId", "c1"}, {"scenarios", false}}));
}

TEST_F(CardsControllerTest, AControlUpdateReloadsItsListAndForgetsLevelAndPressable) {
    fake->reply("control:card:list", Json{{"cards", Json::array({card("c1", "One")})}}, {.times = 0});
    fake->reply("control:get", Json{{"channelId", "k1"}, {"serverId", "s1"}, {"level", "edit"}},
                {.times = 0});
    fake->reply("control:scenario:mine", Json{{"runs", Json::array({"s1"})}}, {.times = 0});
    runTask(cards().loadList("k1"));
    runTask(cards().level("k1"));
    runTask(cards().askPressable("k1"));
    ASSERT_TRUE(st().pressableOf("k1"));
    fake->push("control:updated", Json{{"channelId", "k1"}});
    settle();
    EXPECT_FALSE(st().levelOf("k1"));
    EXPECT_FALSE(st().pressableOf("k1"));
    EXPECT_EQ(count("control:card:list"), 2u);
}

TEST_F(CardsControllerTest, PressableAsksAreThrottled) {
    fake->reply("control:scenario:mine", Json{{"runs", Json::array({"s1"})}}, {.times = 0});
    runTask(cards().askPressable("k1"));
    runTask(cards().askPressable("k1"));
    EXPECT_EQ(count("control:scenario:mine"), 1u);
    cards().pressableChanged("k1");  // within 2 s of the last ask
    settle();
    EXPECT_EQ(count("control:scenario:mine"), 1u);
    advance(2s);
    cards().pressableChanged("k1");
    settle();
    EXPECT_EQ(count("control:scenario:mine"), 2u);
    advance(10s);
    runTask(cards().askPressable("k1"));
    EXPECT_EQ(count("control:scenario:mine"), 3u);
}

// The level of a control the control screen has loaded comes from that control's record (read from a
// copy of the control state that outlives the look-up).
TEST_F(CardsControllerTest, AKnownLevelComesFromTheLoadedControl) {
    fake->reply("control:get", Json{{"channelId", "k1"}, {"serverId", "s1"}, {"level", "console"}});
    runTask(container->read(controlControllerProvider.notifier()).load("k1"));
    ASSERT_NE(container->read(controlControllerProvider).of("k1"), nullptr);
    EXPECT_EQ(cards().knownLevel("k1"), QStringLiteral("console"));
}
