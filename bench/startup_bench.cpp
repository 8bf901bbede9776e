// Start-up of the client program beside a plain Qt window: from starting the process to its first painted
// frame (the host program's window with the sign-in screen's backdrop, before the application library
// loads) and to the sign-in screen's first real frame, on a fresh profile (a new HOME each iteration: no
// settings, no GStreamer plugin registry) and on a warm one (the same HOME again), and the resident memory
// and the shared objects mapped 10 s after the sign-in screen. Each iteration starts the plain window
// (`plain_window`, the floor) and then the host program `talemo`, both with TALEMO_FIRST_FRAME_EXIT=1 (each
// prints "first-frame rss_kb=<n>" at its first paint; the client prints "screen-frame rss_kb=<n> windows=<n>"
// at the sign-in screen's first frame and ends); the times are taken by this program, from just before the
// start to each line's arrival. The reported time is the client's first frame; `ratio` is it over the plain
// window's, `screen_ms` and `screen_ratio` the same for the sign-in screen's frame (`windows`: the top-level
// windows shown then; 1 when the client built into the program's window).
//
//   BM_FirstFrameFresh/<platform>, BM_FirstFrameWarm/<platform>   first painted frames, plain window beside
//   BM_SignInScreenMemory/<platform>   rss_mb and shared_objects 10 s after the sign-in screen (both
//   programs) <platform>: 0 = Qt's offscreen platform, 1 = X11 on the display in DISPLAY (skipped without
//   one)
//
// Run (Release, outside the test build):
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEMO_BENCH=ON -DTALEMO_TESTS=OFF
//   cmake --build build/rel --target talemo startup_bench plain_window
//   xvfb-run -a build/rel/bench/startup_bench
// TALEMO_STARTUP_HOST=<path of another talemo> measures that build instead (an earlier one, for a before and
// after).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>

namespace {

struct Outcome {
    double seconds = 0;
    double screenSeconds = 0;  // the sign-in screen's frame (the first frame's time for an older build)
    int windows = 0;
    double residentMb = 0;
    double settledMb = 0;
    int sharedObjects = 0;
    bool ok = false;
    QString problem;
};

QString platformOf(const benchmark::State& state) {
    return state.range(0) == 0 ? QStringLiteral("offscreen") : QStringLiteral("xcb");
}

double numberAfter(const QByteArray& out, const char* key) {
    const int at = out.indexOf(key);
    if (at < 0) return -1;
    const QByteArray rest = out.mid(at + int(qstrlen(key)));
    int end = 0;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    return rest.left(end).toDouble();
}

// Starts `program` with HOME at `home` and waits for its first-frame line (and its settled line when
// `settleSeconds` is set).
Outcome startOnce(const QString& program, const QString& platform, const QString& home,
                  int settleSeconds = 0) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.remove(QStringLiteral("GST_REGISTRY"));
    environment.remove(QStringLiteral("GST_REGISTRY_1_0"));
    environment.insert(QStringLiteral("TALEMO_FIRST_FRAME_EXIT"), QStringLiteral("1"));
    if (settleSeconds > 0)
        environment.insert(QStringLiteral("TALEMO_FIRST_FRAME_SETTLE_S"), QString::number(settleSeconds));
    environment.remove(QStringLiteral("TALEMO_PROFILE"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));  // no keyring: the key file is used

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    Outcome outcome;
    QByteArray out;
    auto arrived = [&out](const char* line) {
        const int at = out.indexOf(line);
        return at >= 0 && out.indexOf('\n', at) >= 0;
    };
    // The plain window ends at its first frame; the client at the sign-in screen's (an older build, which
    // prints no screen line, at its first).
    const char* last = settleSeconds > 0 ? "settled" : "screen-frame";
    while (!arrived(last)) {
        if (!process.waitForReadyRead(10000 + settleSeconds * 1000)) {
            if (outcome.seconds > 0 && process.state() == QProcess::NotRunning && settleSeconds == 0) break;
            outcome.problem = program + QStringLiteral(": no first-frame line: ") +
                              QString::fromLocal8Bit(process.readAllStandardError().right(2000));
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        out += process.readAllStandardOutput();
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (outcome.seconds == 0 && arrived("first-frame")) outcome.seconds = now;
        if (outcome.screenSeconds == 0 && arrived("screen-frame")) outcome.screenSeconds = now;
    }
    if (outcome.screenSeconds == 0) outcome.screenSeconds = outcome.seconds;
    outcome.windows = int(numberAfter(out, "windows="));
    outcome.residentMb = numberAfter(out, "first-frame rss_kb=") / 1024.0;
    if (settleSeconds > 0) {
        outcome.settledMb = numberAfter(out, "settled rss_kb=") / 1024.0;
        outcome.sharedObjects = int(numberAfter(out, "shared_objects="));
    }
    outcome.ok = outcome.residentMb > 0 && outcome.seconds > 0;
    process.waitForFinished(10000);
    return outcome;
}

QString hostPath() {
    const QString chosen = qEnvironmentVariable("TALEMO_STARTUP_HOST");
    return chosen.isEmpty() ? QStringLiteral(TALEMO_HOST_PATH) : chosen;
}

bool skipWithoutDisplay(benchmark::State& state) {
    if (state.range(0) == 0 || !qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    state.SkipWithError("no DISPLAY: run under xvfb-run");
    for (auto _ : state) {
    }
    return true;
}

// One client start and one plain window start per iteration; `fresh`: each in a new HOME.
void runFirstFrame(benchmark::State& state, bool fresh) {
    if (skipWithoutDisplay(state)) return;
    const QString platform = platformOf(state);
    auto warmHome = std::make_unique<QTemporaryDir>();
    if (!fresh) {
        // The warm profile: one start first has written the settings and the plugin registry.
        startOnce(hostPath(), platform, warmHome->path());
        startOnce(QStringLiteral(TALEMO_PLAIN_WINDOW_PATH), platform, warmHome->path());
    }
    double client = 0, plain = 0, resident = 0, screen = 0, windows = 0;
    for (auto _ : state) {
        QTemporaryDir freshHome;
        const QString home = fresh ? freshHome.path() : warmHome->path();
        const Outcome floor = startOnce(QStringLiteral(TALEMO_PLAIN_WINDOW_PATH), platform, home);
        const Outcome outcome = startOnce(hostPath(), platform, home);
        if (!outcome.ok || !floor.ok) {
            state.SkipWithError((outcome.ok ? floor : outcome).problem.toStdString().c_str());
            return;
        }
        state.SetIterationTime(outcome.seconds);
        client += outcome.seconds;
        plain += floor.seconds;
        resident += outcome.residentMb;
        screen += outcome.screenSeconds;
        windows += outcome.windows;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = client / n * 1000.0;
    state.counters["plain_ms"] = plain / n * 1000.0;
    state.counters["ratio"] = plain > 0 ? client / plain : 0;
    state.counters["screen_ms"] = screen / n * 1000.0;
    state.counters["screen_ratio"] = plain > 0 ? screen / plain : 0;
    state.counters["windows"] = windows / n;
    state.counters["rss_mb"] = resident / n;
}

void BM_FirstFrameFresh(benchmark::State& state) {
    runFirstFrame(state, true);
}

void BM_FirstFrameWarm(benchmark::State& state) {
    runFirstFrame(state, false);
}

// The resident memory and the mapped shared objects 10 s after the sign-in screen (a fresh profile shows
// the sign-in screen as its first frame), with the plain window's beside it.
void BM_SignInScreenMemory(benchmark::State& state) {
    if (skipWithoutDisplay(state)) return;
    const QString platform = platformOf(state);
    double client = 0, plain = 0, objects = 0, plainObjects = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        const Outcome floor = startOnce(QStringLiteral(TALEMO_PLAIN_WINDOW_PATH), platform, home.path(), 10);
        const Outcome outcome = startOnce(hostPath(), platform, home.path(), 10);
        if (!outcome.ok || !floor.ok) {
            state.SkipWithError((outcome.ok ? floor : outcome).problem.toStdString().c_str());
            return;
        }
        state.SetIterationTime(outcome.seconds);
        client += outcome.settledMb;
        plain += floor.settledMb;
        objects += outcome.sharedObjects;
        plainObjects += floor.sharedObjects;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["rss_mb"] = client / n;
    state.counters["plain_rss_mb"] = plain / n;
    state.counters["shared_objects"] = objects / n;
    state.counters["plain_shared_objects"] = plainObjects / n;
}

BENCHMARK(BM_FirstFrameFresh)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameWarm)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInScreenMemory)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
