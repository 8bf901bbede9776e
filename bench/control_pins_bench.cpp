// The console's buttons and the rail's pins on the in-process gateway: a pins event of 50 pins in 10 folders
// to the rail's repaint, one frame of a carry along the rail, one carry step's target search over 200
// places, one "control:run" to its pill's repaint, the one-second tick of 30 running pills, the frames of 40
// pills scrolled by the wheel, and a run form of 30 inputs opened. Figures only: nothing here
// asserts a time. Run from a Release build: build/rel/bench/control_pins_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRectF>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/application.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/control_scenarios/control_buttons.h"
#include "features/control/control_scenarios/rail_pins.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/pins/control_pins.h"
#include "features/control/run_form/run_form.h"
#include "features/servers/servers_controller.h"
#include "features/shell/rail/rail_carry.h"
#include "manual_clock.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace {

using namespace talemo;
using talemo::Json;

QSet<QString> benchFeatures{"control", "controlScenarios", "controlPins", "controlRunStop",
                            "controlButtonOrder"};

class BenchConnected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = benchFeatures};
    }
};

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
}

// A word and a number: "s12" (string concatenation here trips a false warning of GCC 12 at -O3).
std::string named(const char* word, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", word, n);
    return text;
}

Json scenario(int i) {
    const std::string id = named("s", i);
    return Json{{"id", id},
                {"name", std::string("Scenario ") + id},
                {"savedAt", "2026-01-01T00:00:00Z"},
                {"events", Json::array({"on_button"})},
                {"connections", Json::array({"rcon"})},
                {"button", {{"label", named("Button ", i)}, {"order", i}}}};
}

// 50 pins: 10 folders of 4 and 10 single pins; `shift` rotates the layout so that each event changes it.
Json pinsRecord(int shift) {
    Json items = Json::array();
    Json pins = Json::array();
    for (int f = 0; f < 10; ++f) {
        Json ids = Json::array();
        for (int k = 0; k < 4; ++k) ids.push_back(named("s", (f * 4 + k + shift) % 40));
        items.push_back(
            {{"folder", {{"id", named("F", f)}, {"name", ""}, {"color", "#e5484d"}, {"scenarioIds", ids}}}});
    }
    for (int i = 40; i < 50; ++i) items.push_back({{"scenarioId", named("s", i)}});
    if (shift % 2) std::rotate(items.begin(), items.begin() + 1, items.end());
    for (int i = 0; i < 50; ++i)
        pins.push_back({{"scenarioId", named("s", i)}, {"channelId", "c1"}, {"serverId", "s1"}});
    return Json{{"items", items}, {"pins", pins}};
}

struct World {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    i18n::Translator tr{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), QStringLiteral("en")};
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    World(int buttons) {
        fake->setConnected(true);
        fake->setFeatures(benchFeatures);
        Json list = Json::array();
        for (int i = 0; i < std::max(buttons, 50); ++i) list.push_back(scenario(i));
        fake->reply("control:scenario:list", Json{{"scenarios", list}}, {.times = 0});
        fake->reply(
            "control:get",
            Json{{"channelId", "c1"},
                 {"serverId", "s1"},
                 {"level", "edit"},
                 {"rights", Json::array({"control_view", "control_console", "control_run", "control_edit"})},
                 {"connections", Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}})}},
            {.times = 0});
        fake->reply("control:pins:get", pinsRecord(0), {.times = 0});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<BenchConnected>(); }),
            i18n::translatorProvider.overrideWithValue(tr),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
        });
        servers::ServersState joined;
        contracts::ServerPayload s1;
        s1.id = QStringLiteral("s1");
        s1.name = QStringLiteral("Workshop");
        joined.servers = json::List<contracts::ServerPayload>({s1});
        container->read(servers::serversControllerProvider.notifier()).setState(joined);
        container->read(control::controlPinsControllerProvider);
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1100, 900);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&tr);
        window->show();
        settle();
        state::spawn(
            container->read(control::controlControllerProvider.notifier()).load(QStringLiteral("c1")),
            QStringLiteral("bench"));
        state::spawn(container->read(control::controlScenariosControllerProvider.notifier())
                         .load(QStringLiteral("c1")),
                     QStringLiteral("bench"));
        for (int i = 0; i < 20; ++i) settle();
    }
    ~World() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container.reset();
        ui::setKitClock(nullptr);
    }
};

QCoro::Task<> awaitForm(QCoro::Task<std::optional<Json>> form) {
    co_await std::move(form);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0
                     : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_PinsEventToRailRepaint(benchmark::State& state) {
    World w(50);
    auto* rail = new control::RailPins(w.window.get());
    rail->setGeometry(0, 0, 72, 3000);
    rail->show();
    settle();
    int shift = 1;
    for (auto _ : state) {
        w.fake->push(QStringLiteral("control:pins:updated"), pinsRecord(shift++));
        settle();
        rail->repaint();
    }
}
BENCHMARK(BM_PinsEventToRailRepaint)->Unit(benchmark::kMillisecond);

void BM_CarryMoveFrame(benchmark::State& state) {
    World w(50);
    auto* rail = new control::RailPins(w.window.get());
    rail->setGeometry(0, 0, 72, 3000);
    rail->show();
    settle();
    QWidget* first = w.window->findChild<QWidget*>(QStringLiteral("rail-pin:s40"));
    if (!first) {
        state.SkipWithError("no pin");
        return;
    }
    QWindow* win = w.window->windowHandle();
    const QPoint start = first->mapTo(w.window.get(), first->rect().center());
    QTest::mousePress(win, Qt::LeftButton, {}, start);
    QTest::mouseMove(win, start + QPoint(0, 10));
    settle();
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QTest::mouseMove(win, start + QPoint(0, 20 + (step++ % 400)));
        settle();
        rail->repaint();
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    QTest::keyClick(win, Qt::Key_Escape);
    QTest::mouseRelease(win, Qt::LeftButton, {}, start);
    settle();
    state.counters["p95_ms"] = percentile(frames, 0.95);
}
BENCHMARK(BM_CarryMoveFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

// One carry step's target search over 200 places (150 pins and 50 folders of 4, every fifth open), the
// pointer walking the whole column.
void BM_CarryStepOverTwoHundredPlaces(benchmark::State& state) {
    shell::RailCarryField field;
    std::vector<contracts::RailItemPayload> items;
    qreal y = 0;
    for (int i = 0; i < 200; ++i) {
        contracts::RailItemPayload item;
        if (i % 4 == 3) {
            contracts::ServerFolderPayload folder;
            folder.id = QString::fromStdString(named("F", i));
            QStringList ids;
            for (int k = 0; k < 4; ++k) ids << QString::fromStdString(named("f", i * 10 + k));
            folder.serverIds = std::vector<QString>(ids.begin(), ids.end());
            item.folder = folder;
            const bool open = i % 5 == 0;
            if (open) field.open.insert(folder.id);
            field.spots.emplace_back(shell::RailSpotFolder{folder.id, folder.id, ids});
            const qreal height = open ? 56.0 * 5 : 56.0;
            field.boxes.emplace(QStringLiteral("f:") + folder.id, QRectF(12, y, 48, height - 8));
            if (open) {
                field.boxes.emplace(QStringLiteral("h:") + folder.id, QRectF(12, y, 48, 48));
                for (int k = 0; k < 4; ++k)
                    field.boxes.emplace(QStringLiteral("i:") + ids[k],
                                        QRectF(12, y + 56.0 * (k + 1), 48, 48));
            }
            y += height;
        } else {
            item.serverId = QString::fromStdString(named("s", i));
            field.spots.emplace_back(shell::RailSpotItem{*item.serverId});
            field.boxes.emplace(QStringLiteral("s:") + *item.serverId, QRectF(12, y, 48, 48));
            y += 56;
        }
        items.push_back(std::move(item));
    }
    field.layout = rail::RailLayout(std::move(items));
    field.size = QSizeF(72, y);
    field.reachAbove = 8;
    const shell::RailCarry carry{QStringLiteral("s1")};
    int step = 0;
    for (auto _ : state) {
        const shell::RailCarry next =
            shell::railCarryAt(field, carry, QPointF(36, qreal((step++ * 37) % int(y))));
        benchmark::DoNotOptimize(next);
    }
    state.counters["places"] = double(field.spots.size());
}
BENCHMARK(BM_CarryStepOverTwoHundredPlaces)->Unit(benchmark::kMicrosecond);

// The row's one-second tick with 30 pills running: every running time redrawn.
void BM_ThirtyRunningPillsTick(benchmark::State& state) {
    World w(30);
    auto* row =
        new control::ControlButtonsRow(QStringLiteral("c1"), QStringLiteral("Press line"), w.window.get());
    row->setGeometry(80, 800, 1000, 26);
    row->show();
    settle();
    for (int i = 0; i < 30; ++i) {
        Json run{{"scenarioId", named("s", i)},
                 {"trigger", "button"},
                 {"actor", {{"kind", "user"}, {"name", "A"}}},
                 {"status", "running"},
                 {"startedAt", "2026-01-01T10:00:00Z"},
                 {"runId", named("r", i)}};
        w.fake->push(QStringLiteral("control:run"), Json{{"channelId", "c1"}, {"run", run}});
    }
    for (int i = 0; i < 10; ++i) settle();
    std::vector<double> ticks;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        w.clock.advance(std::chrono::milliseconds(1000));
        settle();
        row->repaint();
        ticks.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["p95_ms"] = percentile(ticks, 0.95);
    int running = 0;
    for (QWidget* elapsed : row->findChildren<QWidget*>(QStringLiteral("control-button-elapsed")))
        running += elapsed->isVisibleTo(row) ? 1 : 0;
    state.counters["running"] = running;
}
BENCHMARK(BM_ThirtyRunningPillsTick)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_RunEventToPillRepaint(benchmark::State& state) {
    World w(40);
    auto* row =
        new control::ControlButtonsRow(QStringLiteral("c1"), QStringLiteral("Press line"), w.window.get());
    row->setGeometry(80, 800, 1000, 26);
    row->show();
    settle();
    int n = 0;
    for (auto _ : state) {
        const bool running = n % 2 == 0;
        Json run{{"scenarioId", "s3"},
                 {"trigger", "button"},
                 {"actor", {{"kind", "user"}, {"name", "A"}}},
                 {"status", running ? "running" : "done"},
                 {"startedAt", named("2026-01-01T10:00:0", n % 10) + "Z"},
                 {"runId", named("r", n / 2)}};
        if (!running) run["finishedAt"] = "2026-01-01T10:00:30Z";
        ++n;
        w.fake->push(QStringLiteral("control:run"), Json{{"channelId", "c1"}, {"run", run}});
        settle();
        if (auto* pill = w.window->findChild<QWidget*>(QStringLiteral("control-button:s3"))) pill->repaint();
    }
}
BENCHMARK(BM_RunEventToPillRepaint)->Unit(benchmark::kMillisecond);

void BM_FortyPillsWheelFrame(benchmark::State& state) {
    World w(40);
    auto* row =
        new control::ControlButtonsRow(QStringLiteral("c1"), QStringLiteral("Press line"), w.window.get());
    row->setGeometry(80, 800, 600, 26);
    row->show();
    settle();
    QWidget* viewport = row->scroll()->viewport();
    std::vector<double> frames;
    int n = 0;
    for (auto _ : state) {
        const int delta = (n++ / 20) % 2 ? 120 : -120;
        QElapsedTimer t;
        t.start();
        QWheelEvent wheel(QPointF(50, 10), viewport->mapToGlobal(QPointF(50, 10)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        row->repaint();
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["p95_ms"] = percentile(frames, 0.95);
    state.counters["range_px"] = row->scroll()->horizontalScrollBar()->maximum();
}
BENCHMARK(BM_FortyPillsWheelFrame)->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_RunFormOfThirtyInputsOpens(benchmark::State& state) {
    World w(1);
    control::RunFormAsk ask;
    ask.controlName = QStringLiteral("Press line");
    ask.scenarioName = QStringLiteral("Thirty");
    const char* types[] = {"string", "number", "boolean", "json", "array", "channel"};
    for (int i = 0; i < 30; ++i) {
        Json in{{"name", named("in", i)}, {"type", types[i % 6]}, {"default", nullptr}};
        if (i % 7 == 0) in["choices"] = Json::array({"a", "b", "c"});
        ask.inputs.push_back(contracts::ControlScenarioInput::fromJson(in));
    }
    for (auto _ : state) {
        state::spawn(awaitForm(control::showRunForm(w.window.get(), w.tr, QRect(), ask)),
                     QStringLiteral("bench"));
        settle();
        QWidget* shown = w.window->findChild<QWidget*>(QStringLiteral("control-run-form"));
        if (!shown) {
            state.SkipWithError("no form");
            break;
        }
        shown->repaint();
        state.PauseTiming();
        QTest::keyClick(w.window->windowHandle(), Qt::Key_Escape);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RunFormOfThirtyInputsOpens)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
