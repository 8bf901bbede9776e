// The control screen's console at 100,000 lines (the product keeps 300; the cap is raised here):
// scrolling frames (median, p95 and worst), one live line from the gateway event to its row in the list,
// and the resident memory with the feed loaded, all on the in-process gateway; and a flood of 1,000 lines a
// second for 10 s from the development backend on loopback with the console following, as the client's CPU
// time in percent of one core (at the product's cap). Figures only: nothing here asserts a time. Run from a
// Release build: build/rel/bench/control_console_bench.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "control_bench_world.h"
#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/state/application.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/feed_merge.h"
#include "features/control/screens/control_screen.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

namespace {

using namespace talemo;
using talemo::Json;

constexpr int kLines = 100000;
constexpr int kProductCap = 300;

class FixedToken final : public net::TokenSource {
public:
    QString accessToken() const override { return QStringLiteral("dev-token"); }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return false; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }
};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The process's resident memory, in MB.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& row : status.readAll().split('\n'))
        if (row.startsWith("VmRSS:")) return row.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The heap the allocator counts in use (small blocks and mapped ones), in MB.
double heapMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void report(benchmark::State& st, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    st.counters["median_ms"] = ms[ms.size() / 2];
    st.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    st.counters["worst_ms"] = ms.back();
}

template <typename Pred>
bool spinUntil(Pred done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Blocks until something arrives (the wake timer of main() ends each wait within 20 ms), so the
        // waiting itself does not count as the client's CPU time.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        state::drainMicrotasks();
    }
    return true;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
}

QString timeOf(qint64 n) {
    // Ten lines a second, ending about now, so that the newest lines are today's.
    const qint64 s = QDateTime::currentSecsSinceEpoch() - 3600 - kLines / 10 + n / 10;
    return QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(Qt::ISODate).chopped(1) + u'.' +
           QString::number(n % 10 * 100).rightJustified(3, u'0') + u'Z';
}

Json lineJson(qint64 n) {
    static const char* texts[] = {
        "players online: 4 (Anna, Boris, Vera, Gleb)", "status: ok, map de_dust2, 27 ms",
        "[chat] Boris: is anyone around for a round at eight?",
        "L 12/31/2026 - 21:00:00: \"Vera<3>\" connected, address \"127.0.0.1:27005\""};
    // Built with QString: GCC 12's -Wrestrict misreads the std::string concatenation at -O3.
    const std::string id = QStringLiteral("l%1").arg(n).toStdString();
    const std::string text = QStringLiteral("%1 #%2").arg(QLatin1String(texts[n % 4])).arg(n).toStdString();
    return Json{{"id", id},       {"at", timeOf(n).toStdString()},
                {"kind", "rcon"}, {"dir", "in"},
                {"text", text},   {"author", {{"kind", "system"}, {"name", "system"}}}};
}

// A window with the control screen of "c1" on the in-process gateway; `lines` in its feed history.
struct World {
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(state::systemClock());
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    control::ControlConsole* console = nullptr;
    QImage frame;

    explicit World(int lines) {
        fake->setConnected(true);
        fake->setFeatures({"control", "controlFeedLeave"});
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        container =
            bench::controlBenchContainer(std::static_pointer_cast<net::GatewayPort>(fake), translator,
                                         {QStringLiteral("control"), QStringLiteral("controlFeedLeave")});
        Json history = Json::array();
        for (int i = 0; i < lines; ++i) history.push_back(lineJson(i));
        fake->reply("control:get", Json{{"channelId", "c1"},
                                        {"serverId", "s1"},
                                        {"level", "edit"},
                                        {"rights", {"control_view", "control_feed", "control_console"}},
                                        {"connections", {{{"kind", "rcon"}, {"state", "connected"}}}}});
        fake->reply("control:feed:history", Json{{"lines", std::move(history)}});
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1100, 900);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        auto* screen = new control::ControlScreen(QStringLiteral("s1"), QStringLiteral("c1"),
                                                  QStringLiteral("Press line"), window.get());
        screen->setGeometry(0, 0, 1100, 900);
        window->show();
        spinUntil([&] {
            console = window->findChild<control::ControlConsole*>(QStringLiteral("control-console"));
            return console && console->list()->source() &&
                   console->list()->source()->indexOf(QStringLiteral("control-feed-head:l") +
                                                      QString::number(lines - 1));
        });
        settle();
        paint();
    }
    ~World() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container.reset();
    }
    void paint() {
        QWidget* viewport = console->list()->viewport();
        if (frame.size() != viewport->size())
            frame = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        viewport->render(&frame);
    }
};

// Scrolling through 100,000 lines, 97 px a frame (1,500 frames up from the newest end, then back down),
// each frame painted.
void BM_ConsoleScrollFrame100k(benchmark::State& st) {
    control::setControlFeedCap(kLines);
    World world(kLines);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : st) {
        const int dy = (n++ / 1500) % 2 == 0 ? -97 : 97;
        const double start = threadCpuMs();
        world.console->list()->scrollBy(dy);
        world.paint();
        ms.push_back(threadCpuMs() - start);
        st.PauseTiming();
        QCoreApplication::processEvents();
        st.ResumeTiming();
    }
    report(st, ms);
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleScrollFrame100k)->Unit(benchmark::kMillisecond)->Iterations(3000);

// One live line into 100,000, following at the newest end: from the "control:feed" event to its row in
// the list and the frame painted. Each line comes a frame after the one before (lines closer together are
// a flood, which applies once a frame).
void BM_ConsoleLiveLineInto100k(benchmark::State& st) {
    control::setControlFeedCap(kLines);
    World world(kLines);
    std::vector<double> ms, painted;
    qint64 next = kLines;
    for (auto _ : st) {
        st.PauseTiming();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 20) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            state::drainMicrotasks();
        }
        st.ResumeTiming();
        const QString key = QStringLiteral("control-feed-head:l") + QString::number(next);
        QElapsedTimer wall;
        wall.start();
        world.fake->push("control:feed", Json{{"channelId", "c1"}, {"line", lineJson(next++)}});
        while (!world.console->list()->source()->indexOf(key)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            state::drainMicrotasks();
        }
        ms.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e6);
        world.paint();
        painted.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e6);
    }
    // Store to list, and with the frame painted.
    report(st, painted);
    st.counters["painted_median_ms"] = st.counters["median_ms"];
    st.counters["painted_p95_ms"] = st.counters["p95_ms"];
    report(st, ms);
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleLiveLineInto100k)->Unit(benchmark::kMillisecond)->Iterations(50);

// The resident memory of the process with 100,000 lines in the console (rows laid out as they were shown),
// what the feed added to it, and the heap the allocator counts in use with the bytes that makes a line.
void BM_ConsoleResident100k(benchmark::State& st) {
    control::setControlFeedCap(kLines);
    for (auto _ : st) {
        const double before = residentMb();
        const double heapBefore = heapMb();
        World world(kLines);
        for (int i = 0; i < 200; ++i) {
            world.console->list()->scrollBy(-97);
            world.paint();
        }
        settle();
        st.counters["resident_mb"] = residentMb();
        st.counters["added_mb"] = residentMb() - before;
        st.counters["heap_mb"] = heapMb();
        st.counters["bytes_per_line"] = (heapMb() - heapBefore) * 1024.0 * 1024.0 / kLines;
        // What stays resident once the allocator gives back the pages freed since the load (the history of
        // 100,000 lines arrives as one page here, and its decoding leaves free pages behind).
        malloc_trim(0);
        st.counters["resident_trimmed_mb"] = residentMb();
    }
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleResident100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- over the development backend

class Backend {
public:
    bool start() {
        process_.setProgram(QStringLiteral("node"));
        process_.setArguments({QStringLiteral(TALEMO_SOURCE_DIR "/devserver/server.js"),
                               QStringLiteral("--port"), qEnvironmentVariable("TALEMO_BENCH_PORT", "0"),
                               QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--watch-stdin")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return false;
        QDeadlineTimer deadline(20000);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired()) return false;
            process_.waitForReadyRead(100);
        }
        port_ = QString::fromUtf8(process_.readLine()).trimmed().toInt();
        return port_ > 0;
    }
    ~Backend() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    Json post(const QString& path, const Json& body) {
        QNetworkRequest req(QUrl(base() + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nam_.post(req, QByteArray::fromStdString(body.dump()));
        spinUntil([&] { return reply->isFinished(); });
        const QByteArray text = reply->readAll();
        reply->deleteLater();
        return Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    }

private:
    QProcess process_;
    QNetworkAccessManager nam_;
    int port_ = 0;
};

// 1,000 lines a second for 10 s pushed by the backend to the press line's console, which follows them at
// its newest end (the product's cap of 300 lines): the client's CPU time in percent of one core over the
// flood, and its wall time.
void BM_ConsoleFlood1000PerSecondOverTheGateway(benchmark::State& st) {
    Backend backend;
    if (!backend.start()) {
        st.SkipWithError("the development backend did not start");
        return;
    }
    config::AppConfig::setCurrent(config::AppConfig::forBackend(backend.base()));
    backend.post(QStringLiteral("/__test/features"), Json{{"features", {"control", "controlFeedLeave"}}});
    auto client = std::make_shared<net::GatewayClient>(std::make_shared<FixedToken>(),
                                                       net::GatewayClientOptions{.active = false});
    client->connect(QStringLiteral("dev-token"));
    if (!spinUntil([&] { return client->connected(); })) {
        st.SkipWithError("no gateway connection");
        return;
    }
    i18n::Translator translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    auto container =
        bench::controlBenchContainer(std::static_pointer_cast<net::GatewayPort>(client), translator,
                                     {QStringLiteral("control"), QStringLiteral("controlFeedLeave")});
    ui::setReducedMotion(true);
    auto window = std::make_unique<QWidget>();
    window->resize(1100, 900);
    ui::Env& env = ui::installEnv(window.get());
    env.setContainer(container.get());
    env.setTranslator(&translator);
    auto* screen = new control::ControlScreen(QStringLiteral("s1"), QStringLiteral("239"),
                                              QStringLiteral("Press line"), window.get());
    screen->setGeometry(0, 0, 1100, 900);
    window->show();
    control::ControlConsole* console = nullptr;
    spinUntil([&] {
        console = window->findChild<control::ControlConsole*>(QStringLiteral("control-console"));
        return console && console->list()->source() && console->list()->source()->count() > 0;
    });
    settle();
    auto& controller = container->read(control::controlControllerProvider.notifier());
    // Looked at five times a second: the copy of the feed it takes is not the console's cost.
    QElapsedTimer looked;
    looked.start();
    const auto lastSeen = [&](int n) {
        if (looked.elapsed() < 200) return false;
        looked.restart();
        const auto lines = controller.feedOf(QStringLiteral("239"));
        return !lines.empty() && lines.back().text == QStringLiteral("flood line %1").arg(n - 1);
    };
    constexpr int kPerSecond = 1000, kSeconds = 10;
    for (auto _ : st) {
        const double cpu = processCpuMs();
        QElapsedTimer wall;
        wall.start();
        backend.post(QStringLiteral("/__test/control/flood"),
                     Json{{"channelId", "239"}, {"perSecond", kPerSecond}, {"seconds", kSeconds}});
        if (!spinUntil([&] { return lastSeen(kPerSecond * kSeconds); }, 120000)) {
            st.SkipWithError("the flood did not arrive");
            break;
        }
        settle();
        const double spent = processCpuMs() - cpu;
        const double elapsed = static_cast<double>(wall.elapsed());
        st.counters["cpu_pct_of_core"] = 100.0 * spent / elapsed;
        st.counters["wall_s"] = elapsed / 1000.0;
        st.counters["following"] = console->atEnd() ? 1 : 0;
    }
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state::drainMicrotasks();
    container.reset();
    client->disconnect();
}
BENCHMARK(BM_ConsoleFlood1000PerSecondOverTheGateway)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    talemo::state::Application app(argc, argv);
    talemo::ui::loadAppFonts();
    QTimer wake;
    QObject::connect(&wake, &QTimer::timeout, [] {});
    wake.start(20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
