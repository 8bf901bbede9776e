// Start-up of the client program: from starting the process to the first painted frame of the root
// application, and the resident memory at that moment, on a fresh profile folder. Each iteration starts the
// host program `talemo` with TALEMO_FIRST_FRAME_EXIT=1 (it prints "first-frame rss_kb=<n>" at its first
// paint and ends); the time is taken by this program, from just before the start to the line's arrival.
//
//   BM_StartupOffscreen  Qt's offscreen platform
//   BM_StartupXvfb       the X11 platform on the display in DISPLAY (run under xvfb-run); skipped without one
//
// Run (Release, outside the test build):
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEMO_BENCH=ON -DTALEMO_TESTS=OFF
//   cmake --build build/rel --target talemo startup_bench
//   xvfb-run -a build/rel/bench/startup_bench
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct Outcome {
    double seconds = 0;
    double residentMb = 0;
    bool ok = false;
    QString problem;
};

Outcome startOnce(const QString& platform) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("TALEMO_FIRST_FRAME_EXIT"), QStringLiteral("1"));
    environment.remove(QStringLiteral("TALEMO_PROFILE"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));  // no keyring: the key file is used

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(TALEMO_HOST_PATH), {});
    Outcome outcome;
    QByteArray out;
    while (!out.contains('\n')) {
        if (!process.waitForReadyRead(10000)) {
            outcome.problem = QStringLiteral("no first-frame line: ") +
                              QString::fromLocal8Bit(process.readAllStandardError());
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        out += process.readAllStandardOutput();
    }
    outcome.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const int at = out.indexOf("rss_kb=");
    outcome.residentMb = at < 0 ? 0 : out.mid(at + 7).trimmed().toDouble() / 1024.0;
    outcome.ok = at >= 0;
    process.waitForFinished(10000);
    return outcome;
}

void runStartup(benchmark::State& state, const QString& platform) {
    double resident = 0;
    double seconds = 0;
    for (auto _ : state) {
        const Outcome outcome = startOnce(platform);
        if (!outcome.ok) {
            state.SkipWithError(outcome.problem.toStdString().c_str());
            return;
        }
        state.SetIterationTime(outcome.seconds);
        seconds += outcome.seconds;
        resident += outcome.residentMb;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = seconds / n * 1000.0;
    state.counters["rss_mb"] = resident / n;
}

void BM_StartupOffscreen(benchmark::State& state) {
    runStartup(state, QStringLiteral("offscreen"));
}

void BM_StartupXvfb(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no DISPLAY: run under xvfb-run");
        for (auto _ : state) {
        }
        return;
    }
    runStartup(state, QStringLiteral("xcb"));
}

BENCHMARK(BM_StartupOffscreen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupXvfb)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
