// The scenarios: pins of a 500-node graph with 100 knots, a crafted cycle of 64 knots with two wires
// each, 500 nodes and 800 wires of graph JSON read and written, and the scenarios tab showing 200 rows and
// filtering them on a keystroke, on the in-process gateway. Figures only: nothing here asserts a time. Run
// from a Release build: build/rel/bench/scenarios_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "control_bench_world.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/codec.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/application.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/control_scenarios/scenarios_tab.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario_graph.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace {

using namespace talemo;
using talemo::Json;

const contracts::ControlCatalog& catalog() {
    static const contracts::ControlCatalog c =
        contracts::ControlCatalog::fromAnswer(Json::parse(R"({"nodes": {
      "compatible": {"number": ["number", "string", "any"], "string": ["string", "any"]},
      "nodes": [
        {"type": "number", "title": "Number", "inputs": [{"name": "in", "type": "number"}], "outputs": [{"name": "value", "type": "number"}]},
        {"type": "format_text", "title": "Format", "dynamic": "format_args", "inputs": [{"name": "format", "type": "string"}],
         "outputs": [{"name": "result", "type": "string"}]},
        {"type": "reroute", "title": "Knot", "knot": true, "dynamic": "reroute", "inputs": [{"name": "in", "type": "any"}],
         "outputs": [{"name": "out", "type": "any"}]}]}})"));
    return c;
}

control::GraphNode node(const QString& id, const char* type, double x = 0) {
    return control::GraphNode{.id = id, .type = type, .x = x, .y = x / 2};
}

// 400 typed nodes in a chain, 100 knots between some of them: 500 nodes and 800 wires.
control::ScenarioGraph bigGraph() {
    control::ScenarioGraph g;
    for (int i = 0; i < 400; ++i)
        g.nodes.push_back(node(QStringLiteral("t%1").arg(i), i % 2 ? "number" : "format_text", i * 10.5));
    for (int k = 0; k < 100; ++k) g.nodes.push_back(node(QStringLiteral("k%1").arg(k), "reroute"));
    for (int k = 0; k < 100; ++k) {
        const QString knot = QStringLiteral("k%1").arg(k);
        // A chain of knots from a typed output into a typed input.
        g.wires.push_back(
            {k ? QStringLiteral("k%1").arg(k - 1) : QStringLiteral("t1"), k ? "out" : "value", knot, "in"});
        g.wires.push_back({knot, "out", QStringLiteral("t%1").arg(2 * k + 3), "in"});
    }
    while (g.wires.size() < 800) {
        const int i = static_cast<int>(g.wires.size()) % 399;
        g.wires.push_back({QStringLiteral("t%1").arg(i), "value", QStringLiteral("t%1").arg(i + 1), "in"});
    }
    return g;
}

// Every node's pins, its knots typed once for the graph.
std::size_t pinsOfAll(const control::ScenarioGraph& g) {
    const control::KnotTypes knots(g, catalog(), "c1", {}, std::nullopt);
    std::size_t pins = 0;
    for (const auto& n : g.nodes) {
        const control::NodePins p = control::pinsOf(n, g, catalog(), "c1", {}, std::nullopt, &knots);
        pins += p.ins.size() + p.outs.size();
    }
    return pins;
}

void BM_PinsOf500NodesWith100Knots(benchmark::State& st) {
    const control::ScenarioGraph g = bigGraph();
    for (auto _ : st) benchmark::DoNotOptimize(pinsOfAll(g));
}
BENCHMARK(BM_PinsOf500NodesWith100Knots)->Unit(benchmark::kMillisecond);

void BM_CraftedCycleOf64KnotsWithTwoWiresEach(benchmark::State& st) {
    control::ScenarioGraph g;
    for (int i = 0; i < 64; ++i) g.nodes.push_back(node(QStringLiteral("k%1").arg(i), "reroute"));
    for (int i = 0; i < 64; ++i)
        for (int twice = 0; twice < 2; ++twice)
            g.wires.push_back(
                {QStringLiteral("k%1").arg(i), "out", QStringLiteral("k%1").arg((i + 1) % 64), "in"});
    for (auto _ : st) benchmark::DoNotOptimize(pinsOfAll(g));
}
BENCHMARK(BM_CraftedCycleOf64KnotsWithTwoWiresEach)->Unit(benchmark::kMillisecond);

void BM_GraphJson500Nodes800WiresReadAndWritten(benchmark::State& st) {
    const std::string text = bigGraph().toJson().dump();
    for (auto _ : st) {
        const control::ScenarioGraph g = control::ScenarioGraph::fromJson(json::parseJson(text));
        const std::string out = g.toJson().dump();
        benchmark::DoNotOptimize(out.size());
    }
    st.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_GraphJson500Nodes800WiresReadAndWritten)->Unit(benchmark::kMillisecond);

// ---- the tab

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
}

template <typename Pred>
bool spinUntil(Pred done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state::drainMicrotasks();
    }
    return true;
}

struct TabWorld {
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(state::systemClock());
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;

    TabWorld() {
        fake->setConnected(true);
        fake->setFeatures({"control", "controlScenarios", "controlScenarioOrder"});
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        container =
            bench::controlBenchContainer(std::static_pointer_cast<net::GatewayPort>(fake), translator,
                                         {QStringLiteral("control"), QStringLiteral("controlScenarios"),
                                          QStringLiteral("controlScenarioOrder")});
        Json list = Json::array();
        for (int i = 0; i < 200; ++i) {
            const std::string id = QStringLiteral("s%1").arg(i).toStdString();
            const std::string name = QStringLiteral("Scenario number %1").arg(i).toStdString();
            list.push_back(Json{{"id", id},
                                {"name", name},
                                {"savedAt", "2026-01-01T00:00:00Z"},
                                {"enabled", i % 3 != 0},
                                {"events", {"on_button"}},
                                {"connections", {"rcon", "ws"}},
                                {"inputs", {{{"name", "player"}}}},
                                {"button", {{"label", "Go"}}},
                                {"lastRun",
                                 {{"scenarioId", id},
                                  {"trigger", "button"},
                                  {"actor", {{"kind", "user"}, {"name", "Anna"}}},
                                  {"status", i % 4 ? "done" : "failed"},
                                  {"startedAt", "2026-06-01T10:00:00Z"}}}});
            // Every fifth feeds a card: its row carries the card chip.
            if (i % 5 == 0) list.back()["card"] = Json{{"id", "k" + id}, {"name", "Status board " + id}};
        }
        fake->reply("control:get",
                    Json{{"channelId", "c1"},
                         {"serverId", "s1"},
                         {"level", "edit"},
                         {"connections", {{{"kind", "rcon"}, {"state", "connected"}}}}},
                    {.times = 0});
        fake->reply("control:scenario:list", Json{{"scenarios", std::move(list)}}, {.times = 0});
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1100, 900);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        window->show();
        auto loading =
            container->read(control::controlControllerProvider.notifier()).load(QStringLiteral("c1"));
        spinUntil([&] {
            return container->read(control::controlControllerProvider).of(QStringLiteral("c1")) != nullptr;
        });
    }
    ~TabWorld() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container.reset();
    }
};

void BM_ScenariosTabShows200Rows(benchmark::State& st) {
    TabWorld w;
    // The list loaded once, so each round measures the rows alone.
    {
        auto* first = new control::ControlScenariosTab("s1", "c1", "Press line", w.window.get());
        first->setGeometry(0, 0, 1100, 900);
        first->show();
        spinUntil([&] { return first->shownIds().size() == 200; });
        delete first;
        settle();
    }
    for (auto _ : st) {
        QElapsedTimer t;
        t.start();
        auto* tab = new control::ControlScenariosTab("s1", "c1", "Press line", w.window.get());
        tab->setGeometry(0, 0, 1100, 900);
        tab->show();
        spinUntil([&] { return tab->shownIds().size() == 200; });
        QCoreApplication::processEvents();
        st.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        st.PauseTiming();
        delete tab;
        settle();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_ScenariosTabShows200Rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One keystroke into the search field, as a name is typed ("n", "nu", ... "number 19"): its refresh runs
// in the next turn. The field is cleared between words outside the timing.
void BM_ScenariosTabFilterKeystroke(benchmark::State& st) {
    TabWorld w;
    auto* tab = new control::ControlScenariosTab("s1", "c1", "Press line", w.window.get());
    tab->setGeometry(0, 0, 1100, 900);
    tab->show();
    spinUntil([&] { return tab->shownIds().size() == 200; });
    auto* field = w.window->findChild<QLineEdit*>(QStringLiteral("control-scenarios-search"));
    const QString word = QStringLiteral("number 19");
    int at = 0;
    for (auto _ : st) {
        if (at == word.size()) {
            st.PauseTiming();
            field->clear();
            settle();
            at = 0;
            st.ResumeTiming();
        }
        ++at;
        QElapsedTimer t;
        t.start();
        field->setText(word.left(at));
        settle();
        st.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ScenariosTabFilterKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(45);

// Clearing the search: every filtered-out row comes back at once.
void BM_ScenariosTabClearSearch(benchmark::State& st) {
    TabWorld w;
    auto* tab = new control::ControlScenariosTab("s1", "c1", "Press line", w.window.get());
    tab->setGeometry(0, 0, 1100, 900);
    tab->show();
    spinUntil([&] { return tab->shownIds().size() == 200; });
    auto* field = w.window->findChild<QLineEdit*>(QStringLiteral("control-scenarios-search"));
    for (auto _ : st) {
        st.PauseTiming();
        field->setText(QStringLiteral("number 19"));
        settle();
        st.ResumeTiming();
        QElapsedTimer t;
        t.start();
        field->clear();
        settle();
        st.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ScenariosTabClearSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
