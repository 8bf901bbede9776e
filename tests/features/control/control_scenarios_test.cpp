// The scenarios controller on the fake gateway: overlapping list loads, a failed load keeping the last good
// list, late run reports, the one catalog read and the workshop's one-shot ask.
#include "features/control/control_scenarios_controller.h"
#include "features/control/workshop/workshop_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/control/scenario_graph.h"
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
        return {.connected = true, .wanted = true, .ready = true, .features = {"controlScenarios"}};
    }
};

Json summary(const char* id) {
    return Json{{"id", id}, {"name", id}, {"savedAt", "2026-01-01T00:00:00Z"}};
}

Json run(const char* scenario, const char* startedAt, std::optional<const char*> finishedAt,
         const char* status) {
    Json r{{"scenarioId", scenario},
           {"trigger", "button"},
           {"actor", {{"kind", "user"}, {"name", "A"}}},
           {"status", status},
           {"startedAt", startedAt}};
    if (finishedAt) r["finishedAt"] = *finishedAt;
    return r;
}

class ControlScenariosTest : public ::testing::Test {
protected:
    ControlScenariosTest() {
        fake->setConnected(true);
        fake->setFeatures({"controlScenarios"});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
        });
        container->read(controlScenariosControllerProvider);
    }
    ~ControlScenariosTest() override {
        container.reset();
        state::drainMicrotasks();
    }
    ControlScenariosController& controller() {
        return container->read(controlScenariosControllerProvider.notifier());
    }
    const ControlScenariosState& st() { return controller().state(); }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }

    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(ControlScenariosTest, OnlyTheNewestOfOverlappingLoadsApplies) {
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array({summary("old")})}},
                {.delay = 200ms});
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array({summary("new")})}}, {.delay = 50ms});
    auto first = controller().load("c1");
    auto second = controller().load("c1");
    settle();
    clock.advance(50ms);
    runTask(std::move(second));
    ASSERT_EQ(st().of("c1").size(), 1u);
    EXPECT_EQ(st().of("c1")[0].id, "new");
    EXPECT_FALSE(st().isLoading("c1"));
    clock.advance(200ms);
    runTask(std::move(first));
    EXPECT_EQ(st().of("c1")[0].id, "new");
    EXPECT_FALSE(st().isLoading("c1"));
}

TEST_F(ControlScenariosTest, AFailedLoadKeepsTheLastGoodListAndItsCode) {
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array({summary("a")})}});
    runTask(controller().load("c1"));
    fake->refuse("control:scenario:list", "control:scenario:list: control_forbidden");
    runTask(controller().load("c1"));
    ASSERT_EQ(st().of("c1").size(), 1u);
    EXPECT_EQ(st().errors.at("c1"), "control_forbidden");
    EXPECT_FALSE(st().isLoading("c1"));
}

TEST_F(ControlScenariosTest, ALateProgressReportOfAFinishedRunChangesNothing) {
    fake->push(
        "control:run",
        Json{{"channelId", "c1"}, {"run", run("s", "2026-01-01T10:00:00Z", "2026-01-01T10:00:02Z", "done")}});
    settle();
    fake->push("control:run",
               Json{{"channelId", "c1"}, {"run", run("s", "2026-01-01T10:00:00Z", std::nullopt, "running")}});
    settle();
    ASSERT_NE(st().runOf("c1", "s"), nullptr);
    EXPECT_EQ(st().runOf("c1", "s")->status, "done");
    fake->push("control:run",
               Json{{"channelId", "c1"}, {"run", run("s", "2026-01-01T11:00:00Z", std::nullopt, "running")}});
    settle();
    EXPECT_EQ(st().runOf("c1", "s")->status, "running");
}

TEST_F(ControlScenariosTest, CatalogIsReadOnceForEveryCallerDuringTheRead) {
    fake->reply("control:catalog",
                Json{{"nodes", Json::object()}, {"commands", Json::object()}, {"validation", Json::object()}},
                {.delay = 50ms});
    auto a = controller().catalog();
    auto b = controller().catalog();
    settle();
    clock.advance(50ms);
    const auto first = runTask(std::move(a));
    const auto second = runTask(std::move(b));
    EXPECT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(fake->payloads("control:catalog").size(), 1u);
}

TEST_F(ControlScenariosTest, WithoutTheFeatureALoadSendsNothing) {
    fake->setFeatures({});
    auto other = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
    });
    runTask(other->read(controlScenariosControllerProvider.notifier()).load("c1"));
    EXPECT_TRUE(fake->payloads("control:scenario:list").empty());
    other.reset();
}

TEST_F(ControlScenariosTest, TheWorkshopAskIsTakenOnceByItsChannel) {
    auto& workshop = container->read(workshopControllerProvider.notifier());
    workshop.askScenarios("c1");
    EXPECT_FALSE(workshop.takeScenariosAsk("c2"));
    EXPECT_TRUE(workshop.takeScenariosAsk("c1"));
    EXPECT_FALSE(workshop.takeScenariosAsk("c1"));
}

TEST(ScenarioSize, RefusesAGraphOverTheCatalogLimitOnly) {
    contracts::ControlCatalog catalog;
    catalog.maxBytes = 40000;
    const auto sized = [](std::size_t bytes) { return Json{{"s", std::string(bytes - 8, 'x')}}; };
    ASSERT_EQ(sized(40000).dump().size(), 40000u);
    EXPECT_FALSE(ControlScenariosController::tooBig(sized(40000), &catalog, "big"));
    const auto issue = ControlScenariosController::tooBig(sized(40001), &catalog, "big");
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->rule, "too_big");
    EXPECT_EQ(issue->scope, "format");
    contracts::ControlCatalog unlimited;
    EXPECT_FALSE(ControlScenariosController::tooBig(sized(90000), &unlimited, "big"));
    EXPECT_FALSE(ControlScenariosController::tooBig(sized(90000), nullptr, "big"));
}

TEST_F(ControlScenariosTest, AnUploadThatIsNotJsonIsRefusedAndNothingIsSent) {
    // Neither a broken text nor one the client's JSON reader refuses (a NUL inside, a number beyond a
    // double) reaches the server.
    for (const QString& text :
         {QStringLiteral("{ not json"), QStringLiteral("{\"a\": \"x") + QChar(0) + "\"}",
          QStringLiteral("{\"x\": 1e999}")}) {
        const auto result = runTask(controller().upload("c1", text));
        EXPECT_FALSE(result.saved);
        ASSERT_EQ(result.issues.size(), 1u);
        EXPECT_EQ(result.issues[0].rule, "bad_shape");
    }
    EXPECT_TRUE(fake->payloads("control:scenario:upload").empty());
}

TEST_F(ControlScenariosTest, OrdersApplyAtOnce) {
    Json withButtons = Json::array({summary("a"), summary("b"), summary("c")});
    withButtons[0]["button"] = {{"label", "A"}, {"order", 0}};
    withButtons[2]["button"] = {{"label", "C"}, {"order", 1}};
    fake->reply("control:scenario:list", Json{{"scenarios", withButtons}});
    runTask(controller().load("c1"));
    fake->reply("control:scenario:order", Json::object(), {.delay = 50ms});
    auto ordering = controller().orderScenarios("c1", {"b", "a"});
    settle();
    QStringList ids;
    for (const auto& s : st().of("c1")) ids.push_back(s.id);
    EXPECT_EQ(ids, (QStringList{"b", "a", "c"}));
    clock.advance(50ms);
    runTask(std::move(ordering));
    fake->reply("control:buttons:order", Json::object());
    runTask(controller().orderButtons("c1", {"c"}));
    for (const auto& s : st().of("c1")) {
        if (s.id == "a") {
            EXPECT_EQ(s.button->order, std::nullopt);
        }
        if (s.id == "c") {
            EXPECT_EQ(s.button->order, 0);
        }
    }
}

TEST_F(ControlScenariosTest, NodeInputsWithoutTheFeatureSendNothing) {
    const auto inputs = runTask(controller().nodeInputs("c1", ScenarioGraph::fromJson(Json::object()),
                                                        Json::object(), "n1", std::nullopt));
    EXPECT_FALSE(inputs.has_value());
    EXPECT_TRUE(fake->payloads("control:node:inputs").empty());
}

TEST_F(ControlScenariosTest, SavingAnExistingScenarioReplacesItsRowAndANewOneReloads) {
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array({summary("a")})}});
    runTask(controller().load("c1"));
    Json renamed = summary("a");
    renamed["name"] = "Renamed";
    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", renamed}});
    runTask(controller().save("c1", true, ScenarioGraph::fromJson(Json::object()), 1, QString("a")));
    settle();
    EXPECT_EQ(st().of("c1")[0].name, "Renamed");
    EXPECT_EQ(fake->payloads("control:scenario:list").size(), 1u);
    fake->reply("control:scenario:save", Json{{"saved", true}, {"scenario", summary("new")}});
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array({summary("a"), summary("new")})}});
    runTask(
        controller().save("c1", true, ScenarioGraph::fromJson(Json::object()), std::nullopt, std::nullopt));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return st().of("c1").size() == 2u;
    }));
    EXPECT_EQ(fake->payloads("control:scenario:list").size(), 2u);
}
