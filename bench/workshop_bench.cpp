// The workshop: 500 loaded tiles shown (goal under 100 ms) and reflowed on a resize (goal under 16 ms); a
// package graph of 500 nodes laid out and fitted in its preview box (goal under 50 ms) and one pan frame
// of that preview (goal under 8 ms at p95). Figures only: nothing here asserts a time. Run from a Release
// build: build/rel/bench/workshop_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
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
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/control/workshop/screens/workshop_preview.h"
#include "features/control/workshop/screens/workshop_showcase.h"
#include "scenario_editor_world.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace {

using namespace talemo;
using talemo::Json;

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
    }
}

class Served : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {"controlWorkshop"}};
    }
};

Json catalogue(int n) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i)
        items.push_back(Json{{"id", QStringLiteral("w%1").arg(i).toStdString()},
                             {"name", QStringLiteral("Package number %1").arg(i).toStdString()},
                             {"description", "Restarts the server every night and tells the players first."},
                             {"kind", i % 3 ? "scenario" : "set"},
                             {"connections", Json::array({"rcon", "ws"})},
                             {"games", Json::array({"Rust", "DayZ"})},
                             {"installs", 40 + i},
                             {"rating", 4.2},
                             {"ratings", 12},
                             {"official", i % 7 == 0},
                             {"author", {{"id", "u2"}, {"name", "boris"}}}});
    return Json{{"items", items}, {"next", nullptr}, {"games", Json::array({"Rust", "DayZ", "Arma 3"})}};
}

// A package whose one scenario holds 500 nodes in 25 columns, with exec chains and data wires.
Json packagePage() {
    Json nodes = Json::array(), wires = Json::array();
    const char* types[] = {"log", "math", "rcon_command", "get_variable", "format_text", "number", "sink"};
    const auto id = [](int i) { return QStringLiteral("n%1").arg(i).toStdString(); };
    for (int i = 0; i < 500; ++i)
        nodes.push_back(
            Json{{"id", id(i)}, {"type", types[i % 7]}, {"x", (i % 25) * 300}, {"y", (i / 25) * 210}});
    for (int i = 0; i + 1 < 500; ++i)
        wires.push_back(Json{{"from", {{"node", id(i)}, {"pin", "exec"}}},
                             {"to", {{"node", id(i + 1)}, {"pin", "exec"}}}});
    const Json graph{
        {"format_version", 1},        {"name", "Big"},  {"inputs", Json::array()}, {"outputs", Json::array()},
        {"variables", Json::array()}, {"nodes", nodes}, {"wires", wires}};
    Json page{
        {"id", "p"},     {"name", "Big package"},   {"installs", 1}, {"ratings", 0}, {"status", "published"},
        {"mine", false}, {"reviews", Json::array()}};
    Json payload;
    payload["slots"] = Json::array({{{"key", "a"}, {"name", "Game"}, {"connections", {"rcon"}}}});
    payload["scenarios"] = Json::array({{{"key", "s1"}, {"name", "Big"}, {"slot", "a"}, {"graph", graph}}});
    page["current"] = Json{{"id", "v1"}, {"version", "1.0"}, {"payload", payload}};
    return page;
}

struct World {
    World() {
        fake->setConnected(true);
        fake->reply("workshop:list", catalogue(500), {.times = 0});
        fake->reply("control:catalog", Json::parse(control::test_world::kCatalogAnswer), {.times = 0});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Served>(); }),
            i18n::translatorProvider.overrideWithValue(tr),
        });
        ui::setReducedMotion(true);
        window.resize(1400, 900);
        ui::Env& env = ui::installEnv(&window);
        env.setContainer(container.get());
        env.setTranslator(&tr);
        window.show();
        settle();
    }
    ~World() { ui::setReducedMotion(false); }

    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(state::systemClock());
    i18n::Translator tr{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), QStringLiteral("en")};
    std::unique_ptr<state::ProviderContainer> container;
    QWidget window;
};

World& world() {
    static auto* w = new World;
    return *w;
}

void report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["p95_ms"] = ms[std::size_t(double(ms.size()) * 0.95)];
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}

// The showcase made over a loaded list of 500 packages, to its first painted frame with every tile.
void BM_WorkshopTilesShow(benchmark::State& state) {
    World& w = world();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto* showcase = new control::WorkshopShowcase(QStringLiteral("c1"), {}, &w.window);
        showcase->setGeometry(0, 0, 1400, 900);
        showcase->show();
        while (!w.window.findChild<QWidget*>(QStringLiteral("control-workshop-card:w499"))) settle();
        w.window.repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        delete showcase;
        settle();
        state.ResumeTiming();
    }
    report(state, ms);
}
BENCHMARK(BM_WorkshopTilesShow)->Iterations(20)->Unit(benchmark::kMillisecond);

// The 500 tiles flowed anew for another width, and painted.
void BM_WorkshopTilesReflow(benchmark::State& state) {
    World& w = world();
    auto* showcase = new control::WorkshopShowcase(QStringLiteral("c1"), {}, &w.window);
    showcase->setGeometry(0, 0, 1400, 900);
    showcase->show();
    while (!w.window.findChild<QWidget*>(QStringLiteral("control-workshop-card:w499"))) settle();
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        showcase->resize(++step % 2 ? 1050 : 1400, 900);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w.window.repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    report(state, ms);
    delete showcase;
    settle();
}
BENCHMARK(BM_WorkshopTilesReflow)->Iterations(60)->Unit(benchmark::kMillisecond);

struct Preview {
    Preview() {
        World& w = world();
        view = new control::WorkshopGraphPreview(&w.window);
        view->setGeometry(0, 0, 1000, 380);
        view->show();
        settle();
        // The node catalogue arrives once; later pages fit without waiting for it.
        view->set(newPage(), QStringLiteral("s1"));
        while (!view->fitted()) settle();
    }
    static std::shared_ptr<const contracts::WorkshopItemPage> newPage() {
        static const Json json = packagePage();
        return std::make_shared<const contracts::WorkshopItemPage>(
            contracts::WorkshopItemPage::fromJson(json));
    }
    control::WorkshopGraphPreview* view = nullptr;
};

Preview& preview() {
    static auto* p = new Preview;
    return *p;
}

// A new page object: its 500 nodes measured and laid out, fitted into the box and painted.
void BM_WorkshopPreviewLayoutAndFit(benchmark::State& state) {
    Preview& p = preview();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = Preview::newPage();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        p.view->set(std::move(page), QStringLiteral("s1"));
        while (!p.view->fitted()) settle();
        p.view->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["scale"] = p.view->scale();
    report(state, ms);
}
BENCHMARK(BM_WorkshopPreviewLayoutAndFit)->Iterations(30)->Unit(benchmark::kMillisecond);

// One step of a middle-button drag across the fitted preview and the frame that paints it.
void BM_WorkshopPreviewPanFrame(benchmark::State& state) {
    Preview& p = preview();
    auto* canvas = p.view->findChild<QWidget*>(QStringLiteral("control-workshop-canvas:s1"));
    if (!canvas) {
        state.SkipWithError("no canvas");
        return;
    }
    const auto send = [canvas](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, canvas->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::MiddleButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &e);
    };
    QPointF at(canvas->width() - 30.0, canvas->height() - 30.0);
    const QPointF before = p.view->offset();
    send(QEvent::MouseButtonPress, at, Qt::MiddleButton);
    std::vector<double> ms;
    int step = 0;
    double moved = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        at += QPointF((step++ % 40 < 20) ? -6 : 6, 0);
        send(QEvent::MouseMove, at, Qt::MiddleButton);
        settle();
        canvas->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        moved = std::max(moved, std::abs(p.view->offset().x() - before.x()));
    }
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    state.counters["moved_px"] = moved;
    report(state, ms);
}
BENCHMARK(BM_WorkshopPreviewPanFrame)->Iterations(120)->Unit(benchmark::kMillisecond);

}  // namespace
