// The journal's sentences and times by table, and its pager on the fake gateway: paging with "before",
// filters, and the latest request winning.
#include "features/control/control_journal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimeZone>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using test::FakeGateway;
using test::runTask;

namespace {

contracts::ControlJournalRow row(Json fields) {
    Json r{{"id", "j1"}, {"at", "2026-01-01T00:00:00Z"}, {"kind", "run"}};
    for (auto& [k, v] : fields.items()) r[k] = v;
    return contracts::ControlJournalRow::fromJson(r);
}

Json page(std::vector<Json> rows, bool more) {
    Json list = Json::array();
    for (Json& r : rows) list.push_back(std::move(r));
    return Json{{"rows", list}, {"more", more}};
}

Json entry(const char* id, const char* actor, const char* actorName, const char* scenario,
           const char* scenarioName) {
    return Json{{"id", id},
                {"at", "2026-01-01T00:00:00Z"},
                {"kind", "run"},
                {"actorId", actor},
                {"actorName", actorName},
                {"scenarioId", scenario},
                {"scenarioName", scenarioName}};
}

}  // namespace

TEST(ControlJournalWords, ReadsEachKind) {
    const i18n::Translator keys;  // every key comes back as itself
    struct Case {
        Json fields;
        QString words;
    };
    const std::vector<Case> cases{
        {{{"what", "schedule"}}, "control.journal.run · control.run.by.schedule"},
        {{{"what", "card"}, {"scenarioName", "Ping"}}, "control.journal.run · control.journal.run.card"},
        {{{"what", "odd trigger"}}, "control.journal.run · odd trigger"},
        {{{"kind", "console"}, {"what", "status"}}, "control.journal.console"},
        {{{"kind", "terminal"}, {"what", "bash"}}, "control.journal.terminal"},
        {{{"kind", "rights"}, {"what", "scenario"}}, "control.journal.rights.scenario"},
        {{{"kind", "rights"}, {"what", "control"}}, "control.journal.rights.control"},
        {{{"kind", "scenario"}, {"what", "saved"}}, "control.journal.scenario.saved"},
        {{{"kind", "scenario"}, {"what", "renamed"}, {"scenarioName", "Ping"}}, "renamed «Ping»"},
        {{{"kind", "connection"}, {"what", "ws"}}, "control.journal.connection"},
        {{{"kind", "odd"}, {"what", "something"}}, "something"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controlJournalWords(keys, row(c.fields)), c.words) << c.fields.dump();
}

TEST(ControlJournalWords, FillsScenarioAndKind) {
    std::map<QString, i18n::I18nData::Table> tables;
    tables["en"]["control.journal.run"] = "Ran {scenario}";
    tables["en"]["control.run.by.schedule"] = "on schedule";
    tables["en"]["control.journal.connection"] = "Changed {kind}";
    auto data = std::make_shared<const i18n::I18nData>(std::move(tables));
    const i18n::Translator tr(data, QStringLiteral("en"));
    // An unnamed scenario reads "—".
    EXPECT_EQ(controlJournalWords(tr, row({{"what", "schedule"}})), QStringLiteral("Ran — · on schedule"));
    EXPECT_EQ(controlJournalWords(tr, row({{"kind", "connection"}, {"what", "ws"}})),
              QStringLiteral("Changed WebSocket"));
    EXPECT_EQ(controlJournalWords(tr, row({{"kind", "connection"}, {"what", "rcon"}})),
              QStringLiteral("Changed RCON"));
}

TEST(JournalWhen, TimeAloneTodayDayAndMonthOtherwise) {
    const QDateTime today(QDate(2026, 5, 20), QTime(18, 0), Qt::LocalTime);
    const auto at = [](QDate d) {
        return QDateTime(d, QTime(9, 5, 3), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
    };
    EXPECT_EQ(journalWhen(at(QDate(2026, 5, 20)), today), QStringLiteral("09:05:03"));
    EXPECT_EQ(journalWhen(at(QDate(2026, 2, 3)), today), QStringLiteral("03.02 09:05:03"));
    EXPECT_EQ(journalWhen(at(QDate(2019, 2, 3)), today), QStringLiteral("03.02 09:05:03"));
    EXPECT_EQ(journalWhen(QStringLiteral("yesterday-ish"), today), QStringLiteral("yesterday-ish"));
}

TEST(JournalOutcomeLine, StatusAndWords) {
    const i18n::Translator keys;
    EXPECT_EQ(journalOutcomeLine(keys, row({})), QString());
    EXPECT_EQ(journalOutcomeLine(keys, row({{"outcome", "failed"}, {"outcomeWords", "timeout"}})),
              QStringLiteral("control.runOutput.status.failed: timeout"));
    EXPECT_EQ(journalOutcomeLine(keys, row({{"outcome", "done"}, {"outcomeWords", ""}})),
              QStringLiteral("control.runOutput.status.done"));
}

class ControlJournalPagerTest : public ::testing::Test {
protected:
    ControlJournalPagerTest() {
        fake->setConnected(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
        });
        pager = std::make_unique<ControlJournalPager>(container->read(net::controlOpsProvider), "c1");
    }
    ~ControlJournalPagerTest() override {
        pager.reset();
        container.reset();
        state::drainMicrotasks();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<ControlJournalPager> pager;
};

TEST_F(ControlJournalPagerTest, MoreSendsTheLastIdAndAppends) {
    fake->reply(
        "control:journal:list",
        page({entry("j1", "a", "Anna", "s1", "Ping"), entry("j2", "b", "Boris", "s2", "Gone")}, true));
    runTask(pager->load());
    EXPECT_FALSE(fake->payloads("control:journal:list")[0].contains("before"));
    fake->reply("control:journal:list", page({entry("j3", "a", "Anna K", "s1", "Ping")}, false));
    runTask(pager->load(true));
    EXPECT_EQ(fake->payloads("control:journal:list")[1]["before"], "j2");
    ASSERT_EQ(pager->view().rows.size(), 3u);
    EXPECT_FALSE(pager->view().more);
    // The latest name of an actor wins; a deleted scenario stays under the name the journal gave.
    ASSERT_EQ(pager->view().people.size(), 2u);
    EXPECT_EQ(pager->view().people[0].second, "Anna K");
    ASSERT_EQ(pager->view().scenarios.size(), 2u);
    EXPECT_EQ(pager->view().scenarios[1].second, "Gone");
}

TEST_F(ControlJournalPagerTest, EmptyListSendsNoBefore) {
    fake->reply("control:journal:list", page({}, false), {.times = 2});
    runTask(pager->load(true));
    EXPECT_FALSE(fake->payloads("control:journal:list")[0].contains("before"));
    EXPECT_TRUE(pager->view().rows.empty());
    EXPECT_FALSE(pager->view().more);
}

TEST_F(ControlJournalPagerTest, FilterEmptiesAndAllSendsNoUser) {
    fake->reply("control:journal:list", page({entry("j1", "a", "Anna", "s1", "Ping")}, true), {.times = 3});
    runTask(pager->load());
    auto filtering = pager->filter(QStringLiteral("a"), std::nullopt);
    EXPECT_TRUE(pager->view().rows.empty());
    EXPECT_FALSE(pager->view().more);
    runTask(std::move(filtering));
    EXPECT_EQ(fake->payloads("control:journal:list")[1]["userId"], "a");
    runTask(pager->filter(QString(), std::nullopt));
    EXPECT_FALSE(fake->payloads("control:journal:list")[2].contains("userId"));
}

TEST_F(ControlJournalPagerTest, AnOlderPageNeverShows) {
    fake->reply("control:journal:list", page({entry("old", "a", "Anna", "s1", "Ping")}, true),
                {.delay = 200ms});
    fake->reply("control:journal:list", page({entry("new", "b", "Boris", "s2", "Other")}, false),
                {.delay = 50ms});
    auto first = pager->load();
    auto second = pager->filter(std::nullopt, QStringLiteral("s2"));
    settle();
    clock.advance(50ms);
    runTask(std::move(second));
    EXPECT_FALSE(pager->view().loading);
    clock.advance(200ms);
    runTask(std::move(first));
    ASSERT_EQ(pager->view().rows.size(), 1u);
    EXPECT_EQ(pager->view().rows[0].id, "new");
    EXPECT_FALSE(pager->view().more);
}

TEST_F(ControlJournalPagerTest, AFailureKeepsTheRows) {
    fake->reply("control:journal:list", page({entry("j1", "a", "Anna", "s1", "Ping")}, true));
    runTask(pager->load());
    fake->refuse("control:journal:list", "control:journal:list: control_forbidden");
    runTask(pager->load(true));
    EXPECT_EQ(pager->view().error, QStringLiteral("control_forbidden"));
    EXPECT_EQ(pager->view().rows.size(), 1u);
    EXPECT_TRUE(pager->view().more);
    EXPECT_FALSE(pager->view().loading);
}
