#pragma once

// What the media benchmarks share: a private sound server and the development backend (without its
// bots), and the client process's CPU while the event loop idles.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "dev_server.h"
#include "media_test_support.h"
#include "runner/audio/pulse_daemon.h"

namespace talemo::bench {

inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct MediaBench {
    QTemporaryDir folder;
    std::unique_ptr<runner::Daemon> pulse;
    std::unique_ptr<test::DevServer> server;

    // False (and the benchmark skipped) when either does not start.
    bool start(benchmark::State& state) {
        pulse = std::make_unique<runner::Daemon>(folder.path());
        if (!pulse->start()) {
            state.SkipWithError("no PulseAudio");
            return false;
        }
        qputenv("PULSE_SERVER", pulse->server().toUtf8());
        server = std::make_unique<test::DevServer>();
        server->setEnvironment(QStringLiteral("TALEMO_MEDIA_NO_BOTS"), QStringLiteral("1"));
        if (!server->start()) {
            state.SkipWithError("no development server");
            return false;
        }
        return true;
    }
    ~MediaBench() {
        server.reset();
        pulse.reset();
        qunsetenv("PULSE_SERVER");
    }
};

// Each iteration idles the event loop for `each`; the process's CPU over them as the share of one core.
inline double cpuShareWhileIdle(benchmark::State& state, std::chrono::milliseconds each) {
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer watch;
        watch.start();
        const double before = processCpuSeconds();
        test::idleFor(each);
        cpu += processCpuSeconds() - before;
        wall += double(watch.nsecsElapsed()) / 1e9;
    }
    return wall > 0 ? cpu / wall * 100 : 0;
}

}  // namespace talemo::bench
