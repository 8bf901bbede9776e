// The workshop state on the fake gateway and the manual clock: overlapping searches and pages, item pages
// with their viewers and their reloads, review pages one at a time, the refresh after item updates, the
// scenarios hand-off and disposal; and the workshop's error texts and lookups.
#include "features/control/workshop/workshop_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/notification_results.gen.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/workshop/workshop_fit.h"
#include "features/control/workshop/workshop_lookups.h"
#include "features/control/workshop/workshop_texts.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using test::FakeGateway;
using test::runTask;

namespace {

class Served : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {"controlWorkshop"}};
    }
};

Json card(const std::string& id) {
    return Json{{"id", id}, {"name", "Item " + id}, {"installs", 1}};
}
Json listOf(std::initializer_list<const char*> ids, Json next = nullptr) {
    Json items = Json::array();
    for (const char* id : ids) items.push_back(card(id));
    return Json{{"items", items}, {"next", next}, {"games", Json::array({"Rust"})}};
}
Json review(const std::string& user, int rating) {
    return Json{{"user", {{"id", user}, {"name", user}}}, {"rating", rating}, {"text", ""}};
}
Json pageOf(const std::string& id, const std::string& name, Json next = nullptr) {
    return Json{{"id", id},
                {"name", name},
                {"reviews", Json::array({review("u1", 5)})},
                {"reviewsNext", next},
                {"current", {{"id", "v1"}, {"version", "1.0"}}}};
}

QStringList idsOf(const WorkshopState& s) {
    QStringList out;
    for (const auto& c : s.list.items) out << c.id;
    return out;
}

contracts::WorkshopQuery textQuery(const char* q) {
    contracts::WorkshopQuery query;
    query.q = QString::fromLatin1(q);
    return query;
}

class WorkshopTest : public ::testing::Test {
protected:
    WorkshopTest() {
        fake->setConnected(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Served>(); }),
        });
        container->read(workshopControllerProvider);
    }
    ~WorkshopTest() override {
        container.reset();
        state::drainMicrotasks();
    }
    WorkshopController& workshop() { return container->read(workshopControllerProvider.notifier()); }
    const WorkshopState& st() { return workshop().state(); }
    void pass(std::chrono::milliseconds total) {
        for (auto t = 0ms; t < total; t += 10ms) {
            clock.advance(10ms);
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void settle() { pass(20ms); }

    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(WorkshopTest, OnlyTheNewestSearchWritesInWhicheverOrderTheyAnswer) {
    struct Case {
        int firstDelay, secondDelay;
    };
    for (const Case c : {Case{200, 100}, Case{100, 200}}) {
        SCOPED_TRACE(c.firstDelay);
        fake->reply("workshop:list", listOf({"a1"}),
                    {.delay = std::chrono::milliseconds(c.firstDelay), .when = {{"q", "a"}}});
        fake->reply("workshop:list", listOf({"b1", "b2"}),
                    {.delay = std::chrono::milliseconds(c.secondDelay), .when = {{"q", "ab"}}});
        state::spawn(workshop().search(textQuery("a")));
        state::spawn(workshop().search(textQuery("ab")));
        EXPECT_TRUE(st().loading);
        pass(110ms);
        if (c.firstDelay < c.secondDelay) {
            // Only the older one answered: still loading, nothing stored.
            EXPECT_TRUE(st().loading);
            EXPECT_FALSE(idsOf(st()).contains("a1"));
        }
        pass(150ms);
        EXPECT_FALSE(st().loading);
        EXPECT_EQ(idsOf(st()), QStringList({"b1", "b2"}));
        EXPECT_EQ(st().query.q, "ab");
    }
    // The query goes out as typed, trimmed; a blank text sends no "q".
    state::spawn(workshop().search(textQuery("   ")));
    settle();
    EXPECT_FALSE(fake->payloads("workshop:list").back().contains("q"));
}

TEST_F(WorkshopTest, MorePagesOnKeepsTheFirstOfRepeatedIdsAndIsDroppedBySearch) {
    fake->reply("workshop:list", listOf({"a", "b"}, "2"));
    runTask(workshop().search(WorkshopController::defaultQuery()));
    // Sends nothing while loading or without a cursor.
    fake->reply("workshop:list", listOf({"b", "c"}, "4"), {.delay = 50ms, .when = {{"cursor", "2"}}});
    state::spawn(workshop().more());
    state::spawn(workshop().more());
    pass(60ms);
    EXPECT_EQ(fake->payloads("workshop:list").size(), 2u);
    EXPECT_FALSE(fake->payloads("workshop:list").back().contains("limit"));
    // "b" came again (an item published between pages): shown once.
    EXPECT_EQ(idsOf(st()), QStringList({"a", "b", "c"}));
    // A search crossing a "more": the page of the old query is dropped.
    fake->reply("workshop:list", listOf({"x"}), {.delay = 200ms, .when = {{"cursor", "4"}}});
    state::spawn(workshop().more());
    fake->reply("workshop:list", listOf({"n1"}), {.delay = 50ms, .when = {{"q", "new"}}});
    state::spawn(workshop().search(textQuery("new")));
    pass(300ms);
    EXPECT_EQ(idsOf(st()), QStringList({"n1"}));
    EXPECT_FALSE(st().loading);
    EXPECT_FALSE(st().list.next.has_value());
    runTask(workshop().more());
    EXPECT_EQ(fake->payloads("workshop:list").size(), 4u);
}

TEST_F(WorkshopTest, AFailedNewSearchEmptiesTheListAndAFailedRefreshKeepsIt) {
    fake->reply("workshop:list", listOf({"a", "b"}));
    runTask(workshop().search(WorkshopController::defaultQuery()));
    // A refresh of the same list that fails keeps what the user reads, under the error.
    fake->refuse("workshop:list", "workshop_unavailable");
    fake->push("workshop:item:updated", Json{{"itemId", "a"}});
    pass(450ms);
    EXPECT_EQ(idsOf(st()), QStringList({"a", "b"}));
    EXPECT_EQ(st().error.value_or(""), "workshop_unavailable");
    // A failed new query has nothing to show.
    fake->refuse("workshop:list", "workshop_unavailable");
    runTask(workshop().search(textQuery("zzz")));
    EXPECT_TRUE(st().list.items.empty());
    EXPECT_TRUE(st().error.has_value());
    // The next search clears the error as it starts.
    fake->reply("workshop:list", listOf({"a"}), {.delay = 100ms});
    state::spawn(workshop().search(textQuery("a")));
    EXPECT_FALSE(st().error.has_value());
    pass(120ms);
}

TEST_F(WorkshopTest, UpdatesReloadAnOpenPageAtOnceAndTheListOnceWithWhatWasLoaded) {
    fake->reply("workshop:list", listOf({"a", "b"}, "2"));
    runTask(workshop().search(WorkshopController::defaultQuery()));
    fake->reply("workshop:list", listOf({"c"}, "3"));
    runTask(workshop().more());
    fake->reply("workshop:get", pageOf("a", "A"), {.times = 0});
    workshop().acquire("a");
    settle();
    ASSERT_TRUE(st().pageOf("a"));
    const std::size_t gets = fake->payloads("workshop:get").size();
    fake->reply("workshop:list", listOf({"a", "b", "c"}, "3"), {.times = 0});
    const std::size_t lists = fake->payloads("workshop:list").size();
    for (int i = 0; i < 3; ++i) {
        fake->push("workshop:item:updated", Json{{"itemId", "a"}});
        pass(100ms);
    }
    // The page each time at once; the list once, 400 ms after the last event, with the loaded count.
    EXPECT_EQ(fake->payloads("workshop:get").size(), gets + 3);
    EXPECT_EQ(fake->payloads("workshop:list").size(), lists);
    pass(400ms);
    const auto sent = fake->payloads("workshop:list");
    ASSERT_EQ(sent.size(), lists + 1);
    EXPECT_EQ(sent.back().value("limit", 0), 3);
    EXPECT_FALSE(sent.back().contains("cursor"));
    EXPECT_EQ(idsOf(st()), QStringList({"a", "b", "c"}));
    // Payloads of the wrong shape, and items neither open nor listed, change nothing.
    for (const Json& bad : {Json(1), Json{{"itemId", 5}}, Json{{"other", "a"}}, Json{{"itemId", "zz"}}})
        fake->push("workshop:item:updated", bad);
    pass(500ms);
    EXPECT_EQ(fake->payloads("workshop:list").size(), lists + 1);
    EXPECT_EQ(fake->payloads("workshop:get").size(), gets + 3);
}

TEST_F(WorkshopTest, PagesLiveWhileViewedAndOnlyTheNewestLoadWrites) {
    fake->reply("workshop:get", pageOf("a", "old"), {.delay = 300ms});
    fake->reply("workshop:get", pageOf("a", "new"), {.delay = 50ms});
    // Two views of one item: one load; a reload answered before the first load.
    workshop().acquire("a");
    workshop().acquire("a");
    EXPECT_EQ(fake->payloads("workshop:get").size(), 1u);
    state::spawn(workshop().open("a"));
    pass(400ms);
    ASSERT_TRUE(st().pageOf("a"));
    EXPECT_EQ(st().pageOf("a")->card.name, "new");
    // The first view closing leaves the other its page; the last one drops it.
    workshop().release("a");
    EXPECT_TRUE(st().pageOf("a"));
    workshop().release("a");
    EXPECT_FALSE(st().pageOf("a"));
    // A reply nobody views is dropped, though its caller still gets it.
    fake->reply("workshop:get", pageOf("a", "late"));
    const auto page = runTask(workshop().open("a"));
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->card.name, "late");
    EXPECT_FALSE(st().pageOf("a"));
    // A failed reload keeps the page shown and records the code.
    fake->reply("workshop:get", pageOf("a", "shown"));
    workshop().acquire("a");
    settle();
    fake->refuse("workshop:get", "workshop_not_found");
    EXPECT_FALSE(runTask(workshop().open("a")).has_value());
    EXPECT_EQ(st().pageOf("a")->card.name, "shown");
    EXPECT_EQ(st().pageErrorOf("a").value_or(""), "workshop_not_found");
    workshop().release("a");
}

TEST_F(WorkshopTest, MoreReviewsRunsOnceAtATimeAndListsEachReviewerOnce) {
    fake->reply("workshop:get", pageOf("a", "A", "10"), {.times = 0});
    workshop().acquire("a");
    settle();
    fake->reply("workshop:reviews",
                Json{{"reviews", Json::array({review("u1", 5), review("u2", 3)})}, {"next", "20"}},
                {.delay = 100ms});
    state::spawn(workshop().moreReviews("a"));
    EXPECT_TRUE(st().reviewsLoading.contains("a"));
    state::spawn(workshop().moreReviews("a"));
    pass(150ms);
    EXPECT_EQ(fake->payloads("workshop:reviews").size(), 1u);
    EXPECT_EQ(fake->payloads("workshop:reviews")[0], (Json{{"itemId", "a"}, {"cursor", "10"}}));
    const auto* page = st().pageOf("a");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->reviews.size(), 2u);
    EXPECT_EQ(page->reviews[1].user.id, "u2");
    EXPECT_EQ(page->reviewsNext.value_or(""), "20");
    EXPECT_FALSE(st().reviewsLoading.contains("a"));
    // A failure reaches the caller and frees the button.
    fake->refuse("workshop:reviews", "boom");
    EXPECT_THROW(runTask(workshop().moreReviews("a")), net::GatewayException);
    EXPECT_FALSE(st().reviewsLoading.contains("a"));
    workshop().release("a");
}

TEST_F(WorkshopTest, TheScenariosRequestCountsFromThePendingOne) {
    workshop().askScenarios("c1");
    EXPECT_EQ(st().scenariosAsk->seq, 1u);
    workshop().askScenarios("c1");
    EXPECT_EQ(st().scenariosAsk->seq, 2u);
    EXPECT_FALSE(workshop().takeScenariosAsk("c2"));
    EXPECT_TRUE(st().scenariosAsk.has_value());
    EXPECT_TRUE(workshop().takeScenariosAsk("c1"));
    EXPECT_FALSE(st().scenariosAsk.has_value());
    workshop().askScenarios("c1");
    EXPECT_EQ(st().scenariosAsk->seq, 1u);
}

TEST_F(WorkshopTest, OperationsSendTheirPayloads) {
    fake->reply("report:create", Json{{"id", "r1"}, {"duplicate", true}}, {.times = 0});
    const auto report = runTask(workshop().report("i1", "", "spam"));
    EXPECT_TRUE(report.duplicate);
    EXPECT_EQ(fake->payloads("report:create")[0],
              (Json{{"kind", "workshop_item"}, {"itemId", "i1"}, {"reason", "spam"}}));
    fake->reply("workshop:diff", Json{{"to", Json::object()}});
    runTask(workshop().diff("c1", "s1", std::nullopt));
    EXPECT_FALSE(fake->payloads("workshop:diff")[0].contains("versionId"));
    fake->reply("workshop:list", listOf({"a"}));
    runTask(workshop().suggestions("c1"));
    const Json sent = fake->payloads("workshop:list")[0];
    EXPECT_EQ(sent, (Json{{"sort", "popular"}, {"forChannelId", "c1"}, {"limit", 3}}));
    fake->reply("workshop:update", Json{{"saved", true}});
    runTask(workshop().update("c1", "s1", "v2"));
    EXPECT_EQ(fake->payloads("workshop:update")[0]["settings"], Json::object());
    // A review reloads the page afterwards; a refusal does not.
    fake->reply("workshop:get", pageOf("a", "A"), {.times = 0});
    workshop().acquire("a");
    settle();
    const std::size_t gets = fake->payloads("workshop:get").size();
    fake->refuse("workshop:review:set", "workshop_review_invalid");
    EXPECT_THROW(runTask(workshop().review("a", 4, "ok")), net::GatewayException);
    EXPECT_EQ(fake->payloads("workshop:get").size(), gets);
    fake->reply("workshop:review:set", Json{{"rating", 4.0}, {"ratings", 2}, {"review", review("me", 4)}});
    runTask(workshop().review("a", 4, "ok"));
    EXPECT_EQ(fake->payloads("workshop:get").size(), gets + 1);
    workshop().release("a");
}

TEST_F(WorkshopTest, DisposalMidSearchLeavesEverythingAlone) {
    fake->reply("workshop:list", listOf({"a"}), {.delay = 100ms});
    state::spawn(workshop().search(WorkshopController::defaultQuery()));
    fake->reply("workshop:get", pageOf("a", "A"), {.delay = 100ms});
    workshop().acquire("a");
    container.reset();
    pass(200ms);
    SUCCEED();
}

TEST(WorkshopTexts, ErrorCodesReadAsTheirSentences) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    struct Case {
        const char* stored;
        QString want;
    };
    const QString linkLost = tr.t("control.error.control_link_lost");
    const Case cases[] = {
        {"workshop_requires:x", tr.t("control.error.workshop_requires", {{"name", ""}})},
        {"workshop_requires:x:ws", tr.t("control.error.workshop_requires", {{"name", "WebSocket"}})},
        {"Refused: workshop_protocol:x:source:battleye",
         tr.t("control.workshop.install.protocolOther",
              {{"want", tr.t("control.workshop.protocol.source")},
               {"have", tr.t("control.workshop.protocol.short.battleye")}})},
        {"workshop_protocol:x", tr.t("control.workshop.install.protocolOther",
                                     {{"want", tr.t("control.workshop.protocol.none")}, {"have", ""}})},
        {"workshop_meta_invalid:games",
         tr.t("control.error.workshop_meta_invalid", {{"name", tr.t("control.workshop.field.games")}})},
        {"workshop_meta_invalid:colour", tr.t("control.error.workshop_meta_invalid", {{"name", "colour"}})},
        {"workshop_not_found", tr.t("control.error.workshop_not_found")},
        {"workshop_invalid", "The workshop could not take this request"},
        {"some_unknown_code", "some_unknown_code"},
        // A lost acknowledgement is kept as the gateway's text: it reads as the lost link, not as "x".
        {"Gateway timeout: x", linkLost},
        {"Gateway timeout: workshop:list", linkLost},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workshopErrorText(tr, QString::fromLatin1(c.stored)), c.want) << c.stored;
    EXPECT_EQ(workshopErrorText(tr, std::make_exception_ptr(net::GatewayAckLost("workshop:get"))), linkLost);
    EXPECT_EQ(WorkshopController::code(std::make_exception_ptr(net::GatewayException("workshop_forbidden"))),
              "workshop_forbidden");
}

TEST(WorkshopLookups, ProtocolsNamesAndWords) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    const auto control = [](Json connections) {
        return contracts::ControlPayload::fromJson(
            Json{{"channelId", "c"}, {"serverId", "s"}, {"connections", connections}});
    };
    struct Case {
        Json connections;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {Json::array(), std::nullopt},
        {Json::array({{{"kind", "ws"}}}), std::nullopt},
        {Json::array({{{"kind", "rcon"}}}), "battleye"},
        {Json::array({{{"kind", "rcon"}, {"config", {{"protocol", "Source"}}}}}), "battleye"},
        {Json::array({{{"kind", "rcon"}, {"config", {{"protocol", "source"}}}}}), "source"},
        {Json::array({{{"kind", "rcon"}, {"config", {{"protocol", "battleye"}}}},
                      {{"kind", "rcon"}, {"config", {{"protocol", "source"}}}}}),
         "battleye"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controlRconProtocol(control(c.connections)), c.want) << c.connections.dump();
    EXPECT_EQ(workshopProtocolWords(tr, QStringLiteral("minecraft")), "minecraft");
    EXPECT_EQ(workshopProtocolWords(tr, std::nullopt), tr.t("control.workshop.protocol.none"));
    EXPECT_EQ(quotedNames({"A", "B"}), "«A», «B»");
    EXPECT_EQ(quotedNames({}), "");
    EXPECT_EQ(enabledWords(tr, 3, {{"Two", "broken"}}),
              tr.t("control.workshop.enabled.some",
                   {{"on", "2"}, {"off", "1"}, {"name", "Two"}, {"why", "broken"}}));
    EXPECT_EQ(enabledWords(tr, 3, {}), tr.plural("control.workshop.enabled.all", 3, {{"n", "3"}}));
}

TEST(WorkshopLookups, InstalledGroupsFollowTheOpenServersControls) {
    const auto channel = [](const char* id, const char* type) {
        return contracts::ChannelPayload::fromJson(
            Json{{"id", id}, {"name", id}, {"type", type}, {"isPrivate", false}, {"position", 0}});
    };
    const auto scenario = [](const char* id, std::optional<const char*> item) {
        Json j{{"id", id}, {"name", id}, {"savedAt", "2026-01-01T00:00:00Z"}};
        if (item) j["source"] = Json{{"itemId", *item}, {"itemName", "x"}};
        return contracts::ControlScenarioSummary::fromJson(j);
    };
    const auto controls = serverControls(json::List<contracts::ChannelPayload>(
        std::vector{channel("t", "text"), channel("c1", "control"), channel("c2", "control")}));
    ASSERT_EQ(controls.size(), 2u);
    std::map<QString, std::vector<contracts::ControlScenarioSummary>> lists{
        {"c1",
         {scenario("s1", "i1"), scenario("s2", std::nullopt), scenario("s3", "i2"), scenario("s4", "i1")}},
        {"c2", {scenario("s5", "i2")}},
        {"elsewhere", {scenario("s6", "i1")}},
    };
    const auto groups = workshopInstalled(controls, lists, "i1");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].channelId, "c1");
    ASSERT_EQ(groups[0].scenarios.size(), 2u);
    EXPECT_EQ(groups[0].scenarios[1].id, "s4");
}

TEST_F(WorkshopTest, EnableEachGoesOnAfterAFailure) {
    auto& scenarios = container->read(controlScenariosControllerProvider.notifier());
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    fake->reply("control:scenario:enable", Json{{"saved", true}}, {.when = {{"scenarioId", "s1"}}});
    fake->refuse("control:scenario:enable", "control_forbidden", {.when = {{"scenarioId", "s2"}}});
    fake->reply(
        "control:scenario:enable",
        Json{{"saved", false},
             {"issues", Json::array({{{"rule", "r"}, {"severity", "warning"}, {"text", "w"}},
                                     {{"rule", "r"}, {"severity", "error"}, {"text", "bad graph"}}})}},
        {.when = {{"scenarioId", "s3"}}});
    const auto failures =
        runTask(enableEach(scenarios, tr, "c1", {{"s1", "One"}, {"s2", "Two"}, {"s3", "Three"}}));
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].name, "Two");
    EXPECT_EQ(failures[0].why, tr.t("control.error.control_forbidden"));
    EXPECT_EQ(failures[1].name, "Three");
    EXPECT_EQ(failures[1].why, "bad graph");
    const auto sent = fake->payloads("control:scenario:enable");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].value("scenarioId", ""), "s3");
}

TEST(WorkshopFitting, SmallGraphsStayAtFullSizeAndLargeOnesShrinkToAQuarter) {
    const auto one = workshopFit({QRectF(0, 0, 100, 50)}, QSizeF(400, 380));
    ASSERT_TRUE(one.has_value());
    EXPECT_DOUBLE_EQ(one->scale, 1.0);
    EXPECT_EQ(one->offset, QPointF(150, 165));
    const auto wide = workshopFit({QRectF(0, 0, 100, 50), QRectF(3900, 0, 100, 50)}, QSizeF(400, 380));
    ASSERT_TRUE(wide.has_value());
    EXPECT_DOUBLE_EQ(wide->scale, 0.25);
    EXPECT_FALSE(workshopFit({}, QSizeF(400, 380)).has_value());
    EXPECT_FALSE(workshopFit({QRectF(0, 0, 1, 1)}, QSizeF(0, 380)).has_value());
}

TEST(WorkshopTexts, NumbersDatesAndForeignText) {
    const i18n::Translator ru(nullptr, QStringLiteral("ru"));
    const i18n::Translator en(nullptr, QStringLiteral("en"));
    EXPECT_EQ(workshopRating(ru, 3.66), "3,7");
    EXPECT_EQ(workshopRating(ru, 4.5), "4,5");
    EXPECT_EQ(workshopRating(en, 2.94), "2.9");
    EXPECT_EQ(workshopRating(en, std::nullopt), "—");
    EXPECT_EQ(workshopDay("nonsense"), "");
    const QDateTime local(QDate(2026, 3, 7), QTime(12, 0));
    EXPECT_EQ(workshopDay(local.toUTC().toString(Qt::ISODate)), "07.03.2026");
    EXPECT_EQ(workshopPlain(QStringLiteral("a\x01\nb\u202e")), QStringLiteral("a\u2401\u240ab\ufffd"));
    EXPECT_EQ(workshopPlain(QStringLiteral("a\nb"), true), QStringLiteral("a\nb"));
    EXPECT_EQ(workshopIsolated("x"), QStringLiteral("\u2068x\u2069"));
    EXPECT_EQ(workshopCut(QString(300, u'a'), 256).size(), 256);
}
