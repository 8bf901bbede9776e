// The pinned scenario buttons on the fake gateway: optimistic saves and their repair, overlapping saves,
// events during a save, the snapshot race, lost channels and servers, tiles and entries, the layout
// conversions, and the open folders kept per user.
#include "features/control/pins/control_pins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/servers/servers_controller.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using test::FakeGateway;
using test::runTask;

namespace {

class PinsConnected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {"controlPins"}};
    }
};

class PinsMemoryPrefs : public platform::PrefsStore {
public:
    platform::PrefEntries readAll() override { return {entries.begin(), entries.end()}; }
    bool set(const QString& key, const platform::PrefValue& value) override {
        entries.insert_or_assign(key, value);
        return true;
    }
    bool remove(const QString& key) override { return entries.erase(key) > 0; }
    std::map<QString, platform::PrefValue> entries;
};

Json pinJson(const char* scenario, const char* channel = "c1", const char* server = "s1") {
    return Json{
        {"scenarioId", scenario}, {"channelId", channel}, {"serverId", server}, {"controlName", "Press"}};
}

Json single(const char* id) {
    return Json{{"scenarioId", id}};
}

Json folder(const char* id, std::vector<const char*> members, Json color = nullptr) {
    Json f{{"name", ""}, {"color", color}, {"scenarioIds", Json::array()}};
    if (id) f["id"] = id;
    for (const char* m : members) f["scenarioIds"].push_back(m);
    return Json{{"folder", f}};
}

Json record(Json items, std::vector<const char*> pins) {
    Json out{{"items", std::move(items)}, {"pins", Json::array()}};
    for (const char* p : pins) out["pins"].push_back(pinJson(p));
    return out;
}

PinItems itemsOf(Json items) {
    return contracts::ControlPinsPayload::fromJson(Json{{"items", std::move(items)}}).items;
}

Json itemsJson(const PinItems& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(item.toJson());
    return out;
}

contracts::ControlPinPayload pinOf(const char* id) {
    return contracts::ControlPinPayload::fromJson(pinJson(id));
}

class ControlPinsTest : public ::testing::Test {
protected:
    ControlPinsTest() {
        fake->setConnected(true);
        fake->setFeatures({"controlPins", "controlScenarios", "control"});
        // The load at start, with nothing pinned yet.
        fake->reply(QStringLiteral("control:pins:get"),
                    Json{{"items", Json::array()}, {"pins", Json::array()}});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<PinsConnected>(); }),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            pinPreferencesProvider.overrideWith([this](state::Ref&) { return prefs.get(); }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
        subscriptions.push_back(container->listen(controlPinsControllerProvider, [](auto*, auto&) {}));
        settle();
    }
    ~ControlPinsTest() override {
        subscriptions.clear();
        container.reset();
        state::drainMicrotasks();
    }
    ControlPinsController& pins() { return container->read(controlPinsControllerProvider.notifier()); }
    const ControlPinsState& st() { return pins().state(); }
    QStringList flat() { return pinnedIds(st().items); }
    std::size_t loads() { return fake->payloads(QStringLiteral("control:pins:get")).size(); }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void push(const Json& r) {
        fake->push(QStringLiteral("control:pins:updated"), r);
        settle();
    }
    void startBootstrap(int epoch) {
        container->read(bootstrap::bootstrapControllerProvider.notifier())
            .setState({.phase = bootstrap::BootstrapPhase::loading, .epoch = epoch});
        settle();
    }
    void hand(int epoch, std::optional<Json> controlPins) {
        Json snapshot{{"me", {{"id", "me"}, {"username", "me"}, {"displayName", "me"}}},
                      {"privacy", Json::object()},
                      {"serverTs", 1}};
        if (controlPins) snapshot["controlPins"] = *controlPins;
        auto ready =
            std::make_shared<const contracts::ReadySnapshot>(contracts::ReadySnapshot::fromJson(snapshot));
        container->read(bootstrap::bootstrapControllerProvider.notifier())
            .setState({.phase = bootstrap::BootstrapPhase::ready, .epoch = epoch, .snapshot = ready});
        settle();
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::shared_ptr<PinsMemoryPrefs> store = std::make_shared<PinsMemoryPrefs>();
    std::unique_ptr<platform::Preferences> prefs = std::make_unique<platform::Preferences>(store);
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subscriptions;
};

}  // namespace

// ---- layout conversions

TEST(PinLayoutTable, ConversionsPinAndUnpin) {
    const PinItems items =
        itemsOf(Json::array({single("a"), folder("F", {"b", "c"}, "#ff0000"), Json::object(), single("d")}));
    const RailLayout layout = pinsAsRail(items);
    ASSERT_EQ(layout.size(), 3u);  // the item with neither an id nor a folder is dropped
    EXPECT_EQ(pinnedIds(items), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(
        itemsJson(railAsPins(layout)),
        itemsJson(itemsOf(Json::array({single("a"), folder("F", {"b", "c"}, "#ff0000"), single("d")}))));

    // Pinning an id already pinned changes nothing; a new one goes last, after the folder.
    EXPECT_TRUE(rail::sameRailLayout(railWithPin(layout, "c"), layout));
    EXPECT_EQ(rail::railFlatOrder(railWithPin(layout, "e")), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(railWithPin(layout, "e").back().serverId.has_value());

    // Unpinning one of two leaves a folder of one; the last member takes the folder with it.
    const RailLayout one = railWithoutPin(layout, "b");
    ASSERT_TRUE(one[1].folder.has_value());
    EXPECT_EQ(one[1].folder->serverIds.size(), 1u);
    const RailLayout none = railWithoutPin(one, "c");
    EXPECT_EQ(none.size(), 2u);
    EXPECT_FALSE(none[1].folder.has_value());
    EXPECT_TRUE(rail::sameRailLayout(railWithoutPin(layout, "zz"), layout));
}

TEST(PinLayoutTable, AFolderMadeHereIsSavedWithoutAnId) {
    RailLayout layout = pinsAsRail(itemsOf(Json::array({single("a"), single("b")})));
    layout = rail::railWithServerMoved(layout, "a", rail::RailDropOnServer{"b"});
    const PinItems saved = railAsPins(layout);
    ASSERT_TRUE(saved[0].folder.has_value());
    const Json written = itemsJson(saved);
    EXPECT_FALSE(written[0]["folder"].contains("id") && written[0]["folder"]["id"] != "");
    EXPECT_EQ(rail::railFolderKey(*layout[0].folder), QStringLiteral("new:b"));
}

// ---- the controller

TEST(PinFolderStateTable, TheFirstRunningTileDecidesElseAnyFailure) {
    const auto tile = [](const char* status) {
        PinTile t;
        Json summary{{"id", "s"}, {"name", "S"}, {"savedAt", "2026-01-01T00:00:00Z"}};
        if (status)
            summary["lastRun"] = Json{{"scenarioId", "s"},
                                      {"trigger", "button"},
                                      {"actor", {{"kind", "user"}, {"name", "A"}}},
                                      {"status", status},
                                      {"startedAt", "2026-01-01T10:00:00Z"},
                                      {"runId", "r"}};
        t.summary = contracts::ControlScenarioSummary::fromJson(summary);
        return t;
    };
    struct Case {
        std::vector<const char*> statuses;
        PinFolderState state;
    };
    for (const Case& c : std::vector<Case>{{{}, PinFolderState::quiet},
                                           {{nullptr, "done"}, PinFolderState::quiet},
                                           {{"running", "failed"}, PinFolderState::running},
                                           {{"failed", "running"}, PinFolderState::running},
                                           {{"done", "failed", nullptr}, PinFolderState::failed}}) {
        PinFolderEntry entry;
        for (const char* status : c.statuses) entry.tiles.push_back(tile(status));
        EXPECT_EQ(pinFolderState(entry), c.state) << pinFolderStateText(c.state).toStdString();
    }
    EXPECT_EQ(pinFolderStateText(PinFolderState::failed), "PinFolderState.failed");
}

TEST_F(ControlPinsTest, APinShowsAtOnceAndTheAnswerReplacesIt) {
    push(record(Json::array({single("a")}), {"a"}));
    fake->reply(QStringLiteral("control:pins:set"),
                record(Json::array({single("a"), single("b")}), {"a", "b"}), {.delay = 50ms});
    auto task = pins().pin(pinOf("b"));
    settle();
    EXPECT_EQ(flat(), (QStringList{"a", "b"}));
    // The new pin's record is held here until the server names it.
    ASSERT_NE(st().pinOf("b"), nullptr);
    EXPECT_TRUE(pins().localPins().contains("b"));
    clock.advance(50ms);
    runTask(std::move(task));
    EXPECT_FALSE(pins().localPins().contains("b"));
    EXPECT_EQ(fake->payloads(QStringLiteral("control:pins:set")).back(),
              (Json{{"items", Json::array({single("a"), single("b")})}}));
    // Pinning it again sends nothing.
    runTask(pins().pin(pinOf("b")));
    EXPECT_EQ(fake->payloads(QStringLiteral("control:pins:set")).size(), 1u);
}

TEST_F(ControlPinsTest, AFailedSaveGoesBackAndLoadsAgain) {
    push(record(Json::array({single("a"), single("b")}), {"a", "b"}));
    fake->refuse(QStringLiteral("control:pins:set"), QStringLiteral("control_pins_limit"), {.delay = 10ms});
    fake->reply(QStringLiteral("control:pins:get"), record(Json::array({single("b")}), {"b"}));
    auto task = pins().unpin("a");
    settle();
    EXPECT_EQ(flat(), QStringList{"b"});
    clock.advance(10ms);
    EXPECT_THROW(runTask(std::move(task)), net::GatewayException);
    EXPECT_TRUE(log.contains(QStringLiteral("controlPins set.error: ")));
    ASSERT_TRUE(test::spinUntil([&] { return loads() == 2; }));
    ASSERT_TRUE(test::spinUntil([&] { return flat() == QStringList{"b"}; }));
}

TEST_F(ControlPinsTest, AnEventDuringASaveDoesNotMakeTheRailJumpBack) {
    push(record(Json::array({single("a"), single("b")}), {"a", "b"}));
    fake->reply(QStringLiteral("control:pins:set"),
                record(Json::array({single("b"), single("a")}), {"a", "b"}), {.delay = 30ms});
    auto task = pins().edit([](RailLayout l) {
        return rail::railWithServerMoved(l, "b", rail::RailDropBeside{"s:a", false});
    });
    settle();
    EXPECT_EQ(flat(), (QStringList{"b", "a"}));
    push(record(Json::array({single("a")}), {"a"}));
    EXPECT_EQ(flat(), (QStringList{"b", "a"}));
    clock.advance(30ms);
    runTask(std::move(task));
    // The event came after the save was sent: the newest record stands, not the save's older answer.
    EXPECT_EQ(flat(), QStringList{"a"});
}

TEST_F(ControlPinsTest, AnOlderSaveAnsweringLastDoesNotPutItsLayoutBack) {
    push(record(Json::array({single("a"), single("b"), single("c")}), {"a", "b", "c"}));
    fake->reply(QStringLiteral("control:pins:set"),
                record(Json::array({single("b"), single("c")}), {"b", "c"}), {.delay = 100ms});
    fake->reply(QStringLiteral("control:pins:set"), record(Json::array({single("c")}), {"c"}),
                {.delay = 20ms});
    auto first = pins().unpin("a");
    settle();
    auto second = pins().unpin("b");
    settle();
    EXPECT_EQ(flat(), QStringList{"c"});
    clock.advance(20ms);
    runTask(std::move(second));
    EXPECT_EQ(flat(), QStringList{"c"});
    clock.advance(80ms);
    runTask(std::move(first));
    EXPECT_EQ(flat(), QStringList{"c"});
}

// Two saves on their way: "A" unpins a, "B" then unpins b on top of it; "a" and "b" are their answers and
// "pa", "pb" the backend's pushes of the lists they stored (each pushed before its answer leaves, and the
// first store's push before the second's). Every order of these, with and without the pushes, ends on the
// newest save's layout, and neither save reports a failure.
TEST_F(ControlPinsTest, EveryOrderOfTwoSavesAndTheirAnswersEndsOnTheNewestLayout) {
    const auto before = [](const std::vector<std::string>& steps, const char* x, const char* y) {
        const auto at = [&](const char* s) {
            return std::find(steps.begin(), steps.end(), s) - steps.begin();
        };
        return at(x) < at(y);
    };
    std::vector<std::vector<std::string>> orders;
    for (bool pushed : {false, true}) {
        std::vector<std::string> steps{"A", "B", "a", "b"};
        if (pushed) steps.insert(steps.end(), {"pa", "pb"});
        std::sort(steps.begin(), steps.end());
        do {
            if (!before(steps, "A", "B") || !before(steps, "A", "a") || !before(steps, "B", "b")) continue;
            if (pushed &&
                (!before(steps, "A", "pa") || !before(steps, "pa", "a") || !before(steps, "B", "pb") ||
                 !before(steps, "pb", "b") || !before(steps, "pa", "pb")))
                continue;
            orders.push_back(steps);
        } while (std::next_permutation(steps.begin(), steps.end()));
    }
    ASSERT_EQ(orders.size(), 3u + 7u);

    const Json first = record(Json::array({single("b"), single("c")}), {"b", "c"});
    const Json second = record(Json::array({single("c")}), {"c"});
    for (const auto& steps : orders) {
        std::string name;
        for (const auto& step : steps) name += step + " ";
        SCOPED_TRACE(name);
        push(record(Json::array({single("a"), single("b"), single("c")}), {"a", "b", "c"}));
        const auto at = [&](const char* s) {
            return static_cast<int>(std::find(steps.begin(), steps.end(), s) - steps.begin());
        };
        // Step i happens at i × 10 ms; each answer is scripted to come at its step.
        fake->reply(QStringLiteral("control:pins:set"), first,
                    {.delay = std::chrono::milliseconds(10 * (at("a") - at("A")))});
        fake->reply(QStringLiteral("control:pins:set"), second,
                    {.delay = std::chrono::milliseconds(10 * (at("b") - at("B")))});
        std::optional<QCoro::Task<>> one;
        std::optional<QCoro::Task<>> two;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (i > 0) clock.advance(10ms);
            settle();
            if (steps[i] == "A") one.emplace(pins().unpin("a"));
            if (steps[i] == "B") two.emplace(pins().unpin("b"));
            if (steps[i] == "pa") push(first);
            if (steps[i] == "pb") push(second);
            settle();
        }
        ASSERT_TRUE(one && two);
        EXPECT_NO_THROW(runTask(std::move(*one)));
        EXPECT_NO_THROW(runTask(std::move(*two)));
        settle();
        EXPECT_EQ(flat(), QStringList{"c"});
        EXPECT_EQ(st().pins.size(), 1u);
        // The second save was built on the first one's list.
        EXPECT_EQ(fake->payloads(QStringLiteral("control:pins:set")).back(),
                  (Json{{"items", Json::array({single("c")})}}));
    }
}

TEST_F(ControlPinsTest, AFailedSaveThatANewerOneSupersededNeitherThrowsNorReloads) {
    push(record(Json::array({single("a"), single("b"), single("c")}), {"a", "b", "c"}));
    fake->refuse(QStringLiteral("control:pins:set"), QStringLiteral("internal"), {.delay = 20ms});
    fake->reply(QStringLiteral("control:pins:set"), record(Json::array({single("c")}), {"c"}),
                {.delay = 60ms});
    const std::size_t loadsBefore = loads();
    auto first = pins().unpin("a");
    settle();
    auto second = pins().unpin("b");
    settle();
    // The second save carries the first one's list.
    EXPECT_EQ(fake->payloads(QStringLiteral("control:pins:set")).back(),
              (Json{{"items", Json::array({single("c")})}}));
    clock.advance(20ms);
    EXPECT_NO_THROW(runTask(std::move(first)));
    settle();
    EXPECT_EQ(flat(), QStringList{"c"});
    EXPECT_EQ(loads(), loadsBefore);
    EXPECT_FALSE(log.contains(QStringLiteral("controlPins set.error: ")));
    clock.advance(40ms);
    runTask(std::move(second));
    EXPECT_EQ(flat(), QStringList{"c"});
    EXPECT_EQ(loads(), loadsBefore);
}

TEST_F(ControlPinsTest, AnEventDuringTheSnapshotLoadsOnceMore) {
    startBootstrap(1);
    push(record(Json::array({single("a"), single("b")}), {"a", "b"}));
    fake->reply(QStringLiteral("control:pins:get"), record(Json::array({single("b")}), {"b"}));
    hand(1, record(Json::array({single("a")}), {"a"}));
    ASSERT_TRUE(test::spinUntil([&] { return flat() == QStringList{"b"}; }));
    EXPECT_EQ(loads(), 2u);

    // A snapshot without pins makes the list not loaded again.
    startBootstrap(2);
    hand(2, std::nullopt);
    EXPECT_FALSE(st().loaded);
    EXPECT_TRUE(st().items.empty());
}

// A load on its way while the backend pushes lists: its answer stands only when no list was pushed after it
// was sent; a list pushed before its answer comes is newer and stays.
TEST_F(ControlPinsTest, ALoadsAnswerGivesWayToAListPushedAfterTheLoadWasSent) {
    struct Case {
        const char* name;
        bool pushBeforeAnswer;
        QStringList ends;
    };
    for (const Case& c :
         std::vector<Case>{{"answer alone", false, {"b"}}, {"push, then answer", true, {"c"}}}) {
        SCOPED_TRACE(c.name);
        push(record(Json::array({single("a")}), {"a"}));
        fake->reply(QStringLiteral("control:pins:get"), record(Json::array({single("b")}), {"b"}),
                    {.delay = 20ms});
        const std::size_t before = loads();
        // A lost channel of a pin loads the list again.
        fake->push(QStringLiteral("channel:deleted"), Json{{"id", "c1"}});
        ASSERT_TRUE(test::spinUntil([&] { return loads() == before + 1; }));
        if (c.pushBeforeAnswer) push(record(Json::array({single("c")}), {"c"}));
        clock.advance(20ms);
        settle();
        EXPECT_EQ(flat(), c.ends);
        EXPECT_TRUE(st().loaded);
    }
}

TEST_F(ControlPinsTest, ADeletedChannelOrALostServerReloads) {
    servers::ServersState joined;
    contracts::ServerPayload s1;
    s1.id = QStringLiteral("s1");
    s1.name = QStringLiteral("One");
    joined.servers = json::List<contracts::ServerPayload>({s1});
    container->read(servers::serversControllerProvider.notifier()).setState(joined);
    push(record(Json::array({single("a")}), {"a"}));
    fake->reply(QStringLiteral("control:pins:get"), record(Json::array(), {}), {.times = 0});

    const std::size_t before = loads();
    fake->push(QStringLiteral("channel:deleted"), Json{{"id", "other"}});
    settle();
    EXPECT_EQ(loads(), before);
    fake->push(QStringLiteral("server:member-left"), Json{{"serverId", "s1"}, {"userId", "someone"}});
    settle();
    EXPECT_EQ(loads(), before);

    fake->push(QStringLiteral("channel:deleted"), Json{{"id", "c1"}});
    ASSERT_TRUE(test::spinUntil([&] { return loads() == before + 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return flat().isEmpty(); }));
}

TEST_F(ControlPinsTest, TilesNeedAPressableButtonAndFoldersShowTheirVisibleMembers) {
    servers::ServersState joined;
    contracts::ServerPayload s1;
    s1.id = QStringLiteral("s1");
    s1.name = QStringLiteral("One");
    joined.servers = json::List<contracts::ServerPayload>({s1});
    std::map<QString, contracts::ControlPayload> controls;
    controls.emplace("c1",
                     contracts::ControlPayload::fromJson(Json{{"channelId", "c1"},
                                                              {"serverId", "s1"},
                                                              {"level", "buttons"},
                                                              {"rights", Json::array({"control_run"})}}));
    const auto summary = [](const char* id, bool button, bool enabled) {
        Json s{{"id", id},
               {"name", std::string("Name ") + id},
               {"savedAt", "2026-01-01T00:00:00Z"},
               {"enabled", enabled}};
        if (button) s["button"] = {{"label", std::string(" ") + id + " "}};
        return contracts::ControlScenarioSummary::fromJson(s);
    };
    std::map<QString, std::vector<contracts::ControlScenarioSummary>> lists;
    lists["c1"] = {summary("a", true, true), summary("b", false, true), summary("c", true, false),
                   summary("d", true, true)};
    ControlPinsState state;
    state.loaded = true;
    state.items = itemsOf(Json::array({single("a"), folder("F", {"b", "c"}), folder("G", {"c", "d"})}));
    for (const char* id : {"a", "b", "c", "d"}) state.pins.emplace_back(id, pinOf(id));
    const auto tiles = pinTilesOf(state, lists, controls, joined.servers);
    EXPECT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles.at("a").label(), QStringLiteral("a"));
    const auto entries = pinEntriesOf(state.items, tiles);
    ASSERT_EQ(entries.size(), 2u);  // the folder whose members are all hidden is not drawn
    const auto& g = std::get<PinFolderEntry>(entries[1]);
    EXPECT_EQ(g.tiles.size(), 1u);
    EXPECT_EQ(g.folder.serverIds.size(), 1u);
    EXPECT_EQ(pinEntryKey(entries[1]), QStringLiteral("f:G"));
    EXPECT_EQ(pinEntryKey(entries[0]), QStringLiteral("s:a"));
}

TEST_F(ControlPinsTest, OpenFoldersAreKeptPerUser) {
    prefs->setTextList(pinFoldersOpenKey("other"), {"F9"});
    subscriptions.push_back(container->listen(pinFoldersOpenProvider, [](auto*, auto&) {}));
    EXPECT_TRUE(container->read(pinFoldersOpenProvider).isEmpty());
    auto& open = container->read(pinFoldersOpenProvider.notifier());
    open.toggle("F1");
    open.toggle("new:a");
    EXPECT_EQ(container->read(pinFoldersOpenProvider), QSet<QString>{"F1"});
    EXPECT_EQ(prefs->textList(pinFoldersOpenKey("me")), QStringList{"F1"});
    EXPECT_EQ(prefs->textList(pinFoldersOpenKey("other")), QStringList{"F9"});
    push(record(Json::array({single("a")}), {"a"}));
    EXPECT_TRUE(container->read(pinFoldersOpenProvider).isEmpty());
}
