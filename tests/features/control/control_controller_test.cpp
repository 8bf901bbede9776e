// The control controller on the fake gateway: loads (serialised, generation-guarded, surviving disposal),
// feed events, feed holding, console sends and the sealed per-user history.
#include "features/control/control_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/control/control_history_store.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using test::FakeGateway;
using test::runTask;

namespace {

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {
            .connected = true, .wanted = true, .ready = true, .features = {"control", "controlFeedLeave"}};
    }
};

class MemoryHistory : public ControlHistoryStore {
public:
    std::map<QString, ControlHistoryMap> stored;
    int writes = 0;
    QCoro::Task<ControlHistoryMap> read(QString userId) override { co_return stored[userId]; }
    QCoro::Task<> write(QString userId, ControlHistoryMap history) override {
        ++writes;
        stored[userId] = std::move(history);
        co_return;
    }
    QCoro::Task<> remove(QString userId) override {
        stored.erase(userId);
        co_return;
    }
};

Json line(const char* id, const char* at, const char* text = "x", const char* dir = "in") {
    return Json{{"id", id},   {"at", at},     {"kind", "rcon"},
                {"dir", dir}, {"text", text}, {"author", {{"kind", "system"}, {"name", "sys"}}}};
}

Json controlJson(const char* channel, const char* level = "edit", Json connections = Json::array()) {
    return Json{{"channelId", channel}, {"serverId", "s1"}, {"level", level}, {"connections", connections}};
}

Json connection(const char* kind, const char* state, const char* updatedAt) {
    return Json{{"kind", kind}, {"state", state}, {"updatedAt", updatedAt}};
}

class ControlControllerTest : public ::testing::Test {
protected:
    ControlControllerTest() {
        fake->setConnected(true);
        fake->setFeatures({"control", "controlFeedLeave"});
        makeContainer();
    }
    ~ControlControllerTest() override {
        container.reset();
        state::drainMicrotasks();
    }

    void makeContainer() {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            controlHistoryStoreProvider.overrideWithValue(
                std::static_pointer_cast<ControlHistoryStore>(history)),
            controlHistoryUserProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
        });
        container->read(controlControllerProvider);
    }

    ControlController& controller() { return container->read(controlControllerProvider.notifier()); }
    const ControlState& st() { return controller().state(); }
    std::size_t calls(const char* event) const { return fake->payloads(event).size(); }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }

    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::shared_ptr<MemoryHistory> history = std::make_shared<MemoryHistory>();
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(ControlControllerTest, LoadKeepsTheControlAndMergesTheHeldFeedInTimeOrder) {
    fake->reply("control:get", controlJson("c1"));
    // The page comes unsorted: the feed is still in time order.
    fake->reply(
        "control:feed:history",
        Json{{"lines", Json::array({line("b", "2026-01-01T10:00:02Z"), line("a", "2026-01-01T10:00:01Z")})}});
    controller().holdFeed("c1");
    runTask(controller().load("c1"));
    ASSERT_NE(st().of("c1"), nullptr);
    EXPECT_FALSE(st().isLoading("c1"));
    const auto lines = controller().feedOf("c1");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].id, "a");
    EXPECT_EQ(lines[1].id, "b");
}

TEST_F(ControlControllerTest, AnUnheldFeedFetchesNoHistory) {
    fake->reply("control:get", controlJson("c1"));
    runTask(controller().load("c1"));
    EXPECT_EQ(calls("control:feed:history"), 0u);
}

TEST_F(ControlControllerTest, LoadsDuringALoadRunOnceAfterIt) {
    fake->reply("control:get", controlJson("c1"), {.delay = 100ms, .times = 0});
    auto first = controller().load("c1");
    settle();
    for (int i = 0; i < 5; ++i) state::spawn(controller().load("c1"));
    clock.advance(100ms);
    runTask(std::move(first));
    ASSERT_TRUE(test::spinUntil([&] {
        clock.advance(100ms);
        return calls("control:get") == 2 && !st().isLoading("c1");
    }));
    settle();
    clock.advance(500ms);
    settle();
    EXPECT_EQ(calls("control:get"), 2u);
}

TEST_F(ControlControllerTest, AControlDeletedDuringItsLoadStaysGone) {
    fake->reply("control:get", controlJson("c1"));
    runTask(controller().load("c1"));
    fake->reply("control:get", controlJson("c1"), {.delay = 100ms});
    auto again = controller().load("c1");
    settle();
    fake->push("channel:deleted", Json{{"id", "c1"}});
    settle();
    EXPECT_EQ(st().of("c1"), nullptr);
    clock.advance(100ms);
    runTask(std::move(again));
    EXPECT_EQ(st().of("c1"), nullptr);
    EXPECT_FALSE(st().isLoading("c1"));
}

TEST_F(ControlControllerTest, DisposalDuringALoadEndsItQuietly) {
    fake->reply("control:get", controlJson("c1"), {.delay = 100ms});
    state::spawn(controller().load("c1"));
    settle();
    container.reset();
    clock.advance(100ms);
    settle();
    SUCCEED();
}

TEST_F(ControlControllerTest, ANotFoundLoadForgetsTheControlAndKeepsTheCode) {
    fake->reply("control:get", controlJson("c1"));
    runTask(controller().load("c1"));
    fake->refuse("control:get", "control:get failed: control_not_found");
    runTask(controller().load("c1"));
    EXPECT_EQ(st().of("c1"), nullptr);
    EXPECT_EQ(st().errorOf("c1"), "control_not_found");
}

TEST_F(ControlControllerTest, AStateNewerThanTheAnswerIsKept) {
    fake->reply(
        "control:get",
        controlJson("c1", "edit", Json::array({connection("rcon", "connected", "2026-01-01T12:00:00Z")})));
    runTask(controller().load("c1"));
    fake->push("control:state",
               Json{{"channelId", "c1"},
                    {"connections", Json::array({{{"kind", "rcon"},
                                                  {"state", "down"},
                                                  {"lastError", "refused"},
                                                  {"updatedAt", "2026-01-01T12:00:05Z"}}})}});
    settle();
    fake->reply(
        "control:get",
        controlJson("c1", "edit", Json::array({connection("rcon", "connected", "2026-01-01T12:00:03Z")})));
    runTask(controller().load("c1"));
    ASSERT_NE(st().of("c1"), nullptr);
    EXPECT_EQ(st().of("c1")->connections[0].state, "down");
    EXPECT_EQ(st().of("c1")->connections[0].lastError, QString("refused"));
}

TEST_F(ControlControllerTest, LiveLinesAreDeduplicatedAndOrderedByTimeThenArrival) {
    fake->push("control:feed", Json{{"channelId", "c1"}, {"line", line("a", "2026-01-01T10:00:00.5Z")}});
    fake->push("control:feed", Json{{"channelId", "c1"}, {"line", line("b", "2026-01-01T10:00:00Z")}});
    fake->push("control:feed", Json{{"channelId", "c1"}, {"line", line("c", "2026-01-01T10:00:00Z")}});
    fake->push("control:feed",
               Json{{"channelId", "c1"}, {"line", line("a", "2026-01-01T09:00:00Z", "other")}});
    // An offset time sorts by its instant: 12:59:59+03:00 is 09:59:59Z.
    fake->push("control:feed", Json{{"channelId", "c1"}, {"line", line("d", "2026-01-01T12:59:59+03:00")}});
    fake->push("control:feed", Json{{"channelId", 7}, {"line", line("e", "2026-01-01T10:00:00Z")}});
    settle();
    QStringList ids;
    for (const auto& l : controller().feedOf("c1")) ids.push_back(l.id);
    EXPECT_EQ(ids, (QStringList{"d", "b", "c", "a"}));
    EXPECT_GT(st().feedRevisionOf("c1"), 0u);
}

TEST_F(ControlControllerTest, TheFeedLeaveGoesOutOnceAtTheLastRelease) {
    controller().releaseFeed("never");
    controller().holdFeed("c1");
    controller().holdFeed("c1");
    controller().releaseFeed("c1");
    settle();
    EXPECT_EQ(calls("control:feed:leave"), 0u);
    controller().releaseFeed("c1");
    settle();
    EXPECT_EQ(calls("control:feed:leave"), 1u);
    fake->setFeatures({"control"});
    controller().holdFeed("c2");
    controller().releaseFeed("c2");
    settle();
    EXPECT_EQ(calls("control:feed:leave"), 1u);
}

TEST_F(ControlControllerTest, SendsRecordTheHistoryPerUserAndMintDistinctIds) {
    fake->reply("control:console:send", Json::object(), {.times = 0});
    for (const char* text : {"status", "status", "list", "status"})
        runTask(controller().send("c1", "rcon", text));
    settle();
    EXPECT_EQ(st().historyOf("c1"), (QStringList{"status", "list", "status"}));
    EXPECT_EQ(history->stored["u1"]["c1"], (QStringList{"status", "list", "status"}));
    const auto sent = fake->payloads("control:console:send");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_NE(sent[0]["clientId"], sent[1]["clientId"]);
    EXPECT_EQ(sent[0]["kind"], "rcon");
}

TEST_F(ControlControllerTest, TheStoredHistoryMergesBeforeTheTextsSentMeanwhile) {
    QStringList stored;
    for (int i = 0; i < 80; ++i) stored.push_back(QString("old%1").arg(i));
    history->stored["u1"]["c1"] = stored;
    history->stored["u1"]["other"] = {"kept"};
    fake->reply("control:console:send", Json::object(), {.times = 0});
    fake->reply("control:get", controlJson("c1"));
    runTask(controller().load("c1"));
    settle();
    for (int i = 0; i < 30; ++i) runTask(controller().send("c1", "rcon", QString("new%1").arg(i)));
    settle();
    const QStringList h = st().historyOf("c1");
    ASSERT_EQ(h.size(), 100);
    EXPECT_EQ(h.front(), "old10");
    EXPECT_EQ(h.back(), "new29");
    // A channel not yet opened keeps its stored history.
    EXPECT_EQ(history->stored["u1"]["other"], (QStringList{"kept"}));
}

TEST_F(ControlControllerTest, TwoControllersMintDifferentClientIds) {
    const QString a = controller().nextClientId();
    auto other = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
    });
    const QString b = other->read(controlControllerProvider.notifier()).nextClientId();
    EXPECT_NE(a.section('-', 2), b.section('-', 2));
    other.reset();
}

TEST_F(ControlControllerTest, ARightsChangeReloadsTheControl) {
    fake->reply("control:rights:set", Json{{"rows", Json::array()}});
    fake->reply("control:get", controlJson("c1", "view"));
    runTask(controller().setRights(
        "c1", {{.targetType = "role", .targetId = "r", .permissionKey = "control_run", .effect = "allow"}}));
    ASSERT_EQ(fake->payloads("control:rights:set").size(), 1u);
    EXPECT_EQ(fake->payloads("control:rights:set")[0]["rows"][0]["permissionKey"], "control_run");
    ASSERT_NE(st().of("c1"), nullptr);
    EXPECT_EQ(st().of("c1")->level, "view");
}
