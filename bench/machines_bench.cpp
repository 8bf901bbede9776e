// The machine page and list at their sizes: 720 live samples and 720 history points to the chart's numbers
// (dots, holes, peak), the chart painted at 1000 × 170, one pushed sample to painted tiles and chart, and
// the machines tab opening with 200 machines.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/application.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/machines/machine_chart.h"
#include "features/control/machines/machine_page.h"
#include "features/control/machines/screens/machine_charts.h"
#include "features/control/machines/screens/machine_page_view.h"
#include "features/control/machines/screens/machines_view.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;

namespace {

constexpr std::int64_t kNow = 1'798'765'200'000;  // 2027-01-01T01:00:00Z

std::string isoAt(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

Json sampleAt(std::int64_t ms, int i) {
    return Json{{"at", isoAt(ms)},
                {"cpu", 40 + (i * 37) % 50},
                {"load1", 1.5},
                {"memUsed", 6.5e9 + (i % 13) * 1e7},
                {"memTotal", 16e9},
                {"disks", Json::array({{{"mount", "/"}, {"used", 5e10}, {"total", 1e11}}})},
                {"net", Json::array({{{"name", "eth0"}, {"rxBps", 1000 + i}, {"txBps", 300}}})}};
}

// 720 history points a minute apart... then 720 live samples 2 s apart up to now (hour range).
MachinePageState bigPage() {
    std::vector<contracts::MachineSample> history;
    for (int i = 0; i < 720; ++i)
        history.push_back(
            contracts::MachineSample::fromJson(sampleAt(kNow - 3'600'000 + i * 5000 - 1'440'000, i)));
    MachinePageState page = MachinePageState().withHistory(std::move(history));
    for (int i = 0; i < 720; ++i)
        page = page.withSample(contracts::MachineSample::fromJson(sampleAt(kNow - 1'440'000 + i * 2000, i)));
    return page;
}

class Link : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        s.features = {QStringLiteral("controlMachineGrants")};
        return s;
    }
};

Json machineJson(int i, bool withLast) {
    const std::string id = QStringLiteral("a%1").arg(i).toStdString();
    const std::string name = QStringLiteral("machine-%1").arg(i).toStdString();
    Json m{{"id", id},
           {"serverId", "s1"},
           {"name", name},
           {"online", i % 4 != 0},
           {"lastSeenAt", isoAt(kNow - 60000 * i)},
           {"pairedAt", "2026-12-01T10:00:00Z"},
           {"facts", {{"os", i % 2 ? "linux" : "windows"}, {"cores", 8}, {"memTotal", 16e9}}},
           {"controls", Json::array()}};
    if (withLast) m["last"] = sampleAt(kNow - 1000, i);
    return m;
}

// A window with an account container on the in-process gateway.
struct Stage {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake;
    i18n::Translator tr;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;

    explicit Stage(int machines) {
        clock.setWallMs(kNow);
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        fake = std::make_shared<test::FakeGateway>(clock);
        Json list = Json::array();
        for (int i = 0; i < machines; ++i) list.push_back(machineJson(i, true));
        fake->reply(QStringLiteral("control:machine:list"), Json{{"machines", list}}, {.times = 0});
        fake->reply(QStringLiteral("control:machine:watch"), Json::object(), {.times = 0});
        fake->reply(QStringLiteral("control:machine:leave"), Json::object(), {.times = 0});
        Json points = Json::array();
        for (int i = 0; i < 720; ++i) points.push_back(sampleAt(kNow - 3'600'000 + i * 5000 - 1'440'000, i));
        fake->reply(QStringLiteral("control:machine:metrics"),
                    Json{{"agentId", "a1"}, {"range", "hour"}, {"points", points}}, {.times = 0});
        auto data = std::make_shared<const i18n::I18nData>(
            i18n::I18nData::loadFrom(QStringLiteral(TALEMO_SOURCE_DIR "/assets/i18n")));
        tr = i18n::Translator(data, QStringLiteral("en"));
        Json detail{{"id", "s1"}, {"name", "Workshop"}, {"ownerId", "u1"}, {"channels", Json::array()}};
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Link>(); }),
            servers::activeServerDetailProvider.overrideWithValue(
                servers::shareDetail(contracts::ServerDetailPayload::fromJson(detail))),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
            i18n::translatorProvider.overrideWithValue(tr),
        });
        window = std::make_unique<QWidget>();
        window->resize(1300, 900);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&tr);
        new QVBoxLayout(window.get());
        window->show();
        settle();
    }
    ~Stage() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container->dispose();
        ui::setKitClock(nullptr);
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            clock.advance(std::chrono::milliseconds(0));
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
};

void BM_MachineChartNumbers(benchmark::State& state) {
    const MachinePageState page = bigPage();
    const std::vector<contracts::MachineSample> points = page.points();
    for (auto _ : state) {
        MachineChartModel m = machineChartOf(points, MachineTile::cpu, QStringLiteral("hour"), true, kNow);
        benchmark::DoNotOptimize(m.peak);
    }
    state.counters["dots"] = static_cast<double>(
        machineChartOf(points, MachineTile::cpu, QStringLiteral("hour"), true, kNow).dots.size());
}
BENCHMARK(BM_MachineChartNumbers)->Unit(benchmark::kMicrosecond);

void BM_MachineChartPaint(benchmark::State& state) {
    Stage stage(1);
    const MachinePageState page = bigPage();
    const auto model = machineChartOf(page.points(), MachineTile::cpu, QStringLiteral("hour"), false, kNow);
    auto* card = new MachineChartCard(stage.window.get());
    stage.window->layout()->addWidget(card);
    card->set(stage.tr, MachineTile::cpu, model, QStringLiteral("hour"), true, false, 170, kNow, nullptr);
    card->setFixedWidth(1000 + 32 + 52);
    stage.settle();
    QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        card->render(&p);
    }
}
BENCHMARK(BM_MachineChartPaint)->Unit(benchmark::kMicrosecond);

void BM_MachineSampleToPaint(benchmark::State& state) {
    Stage stage(4);
    auto* view = new MachinePageView(QStringLiteral("s1"), QStringLiteral("a1"), nullptr, stage.window.get());
    stage.window->layout()->addWidget(view);
    stage.settle();
    for (int i = 0; i < 720; ++i)
        stage.fake->push(QStringLiteral("control:machine:sample"),
                         Json{{"agentId", "a1"}, {"sample", sampleAt(kNow - 1'440'000 + i * 2000, i)}});
    stage.settle();
    // What a sample repaints: the four tiles and the chart.
    std::vector<QWidget*> painted;
    for (const char* key : {"machine-tile:cpu", "machine-tile:memory", "machine-tile:disk",
                            "machine-tile:network", "machine-chart:cpu"})
        painted.push_back(view->findChild<QWidget*>(QLatin1String(key)));
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        stage.fake->push(QStringLiteral("control:machine:sample"),
                         Json{{"agentId", "a1"}, {"sample", sampleAt(kNow, i++)}});
        stage.settle();
        QPainter p(&image);
        for (QWidget* w : painted)
            if (w) w->render(&p);
    }
}
BENCHMARK(BM_MachineSampleToPaint)->Unit(benchmark::kMillisecond);

void BM_MachinesOpen200(benchmark::State& state) {
    Stage stage(200);
    // The list is loaded once; each round opens the tab over it, as a second opening does.
    auto* keep = new MachinesView(QStringLiteral("s1"), std::nullopt, stage.window.get());
    stage.settle();
    for (auto _ : state) {
        auto* view = new MachinesView(QStringLiteral("s1"), std::nullopt, stage.window.get());
        stage.window->layout()->addWidget(view);
        stage.settle();
        state.PauseTiming();
        delete view;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    delete keep;
}
BENCHMARK(BM_MachinesOpen200)->Unit(benchmark::kMillisecond);

}  // namespace
