// The voice room's audio over the development media server on loopback. `BM_JoinToFirstAudio`: from the
// start of a join to the first decoded audio of a sine bot already playing in the room (wall time, each
// join a new room object). `BM_FiveRemoteTracks`: the client process's CPU while five bots play, as the share
// of one core (the media server and the bots' encoders are other processes). Needs PulseAudio (a private
// daemon is started) and the GStreamer plug-ins of the client.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

#include "dev_server.h"
#include "features/voice/media/livekit_room.h"
#include "media_test_support.h"
#include "run_task.h"
#include "runner/audio/pulse_daemon.h"

namespace {

using namespace talemo;
using Json = nlohmann::ordered_json;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A private sound server and the development backend for one benchmark.
struct AudioBench {
    QTemporaryDir folder;
    std::unique_ptr<runner::Daemon> pulse;
    std::unique_ptr<test::DevServer> server;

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
    QString bot(const QString& room, const QString& identity, int frequency) {
        const auto answer =
            server->control(QStringLiteral("/media/bot"), Json{{"room", room.toStdString()},
                                                               {"identity", identity.toStdString()},
                                                               {"frequency", frequency},
                                                               {"volume", 0.1}});
        return QString::fromStdString(answer.at("trackSids").at(0).get<std::string>());
    }
    ~AudioBench() {
        server.reset();
        pulse.reset();
        qunsetenv("PULSE_SERVER");
    }
};

void BM_JoinToFirstAudio(benchmark::State& state) {
    AudioBench bench;
    if (!bench.start(state)) return;
    const QString room = QStringLiteral("bench-join");
    const QString track = bench.bot(room, QStringLiteral("200"), 440);
    // The bot encodes only while someone is in the room: a participant without media stays, so that each
    // join meets a bot already playing.
    voice::media::LiveKitRoom keeper(voice::media::RoomOptions{.media = false});
    test::runTask(keeper.connect(test::mediaUrl(*bench.server), test::mediaToken(QStringLiteral("7"), room)));
    test::idleFor(std::chrono::seconds(1));
    int n = 0;
    double joined = 0;
    double playing = 0;
    for (auto _ : state) {
        QElapsedTimer watch;
        watch.start();
        auto viewer = std::make_unique<voice::media::LiveKitRoom>(
            voice::media::RoomOptions{.media = true, .loopbackOnly = true});
        test::runTask(viewer->connect(test::mediaUrl(*bench.server),
                                      test::mediaToken(QStringLiteral("4%1").arg(++n), room)));
        joined += double(watch.nsecsElapsed()) / 1e6;
        if (!test::spinUntil([&] { return viewer->playingTracks().contains(track); },
                             std::chrono::seconds(10))) {
            state.SkipWithError("the track never plays");
            return;
        }
        playing += double(watch.nsecsElapsed()) / 1e6;
        if (!test::spinUntil([&] { return viewer->trackLevelDb(track).value_or(-200) > -40; },
                             std::chrono::seconds(10))) {
            state.SkipWithError("no decoded audio");
            return;
        }
        state.SetIterationTime(double(watch.nsecsElapsed()) / 1e9);
        viewer->disconnect();
        viewer.reset();
        test::idleFor(std::chrono::milliseconds(300));
    }
    // Where the time goes: the join answered, the track's decoder linked (its first packet decoded).
    state.counters["joined_ms"] = joined / double(state.iterations());
    state.counters["playing_ms"] = playing / double(state.iterations());
}
BENCHMARK(BM_JoinToFirstAudio)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_FiveRemoteTracks(benchmark::State& state) {
    AudioBench bench;
    if (!bench.start(state)) return;
    const QString room = QStringLiteral("bench-five");
    QStringList tracks;
    for (int i = 0; i < 5; ++i) tracks << bench.bot(room, QStringLiteral("20%1").arg(i), 300 + 110 * i);
    voice::media::LiveKitRoom viewer(voice::media::RoomOptions{.media = true, .loopbackOnly = true});
    test::runTask(
        viewer.connect(test::mediaUrl(*bench.server), test::mediaToken(QStringLiteral("42"), room)));
    const auto allPlaying = [&] {
        for (const auto& t : tracks)
            if (!viewer.trackLevelDb(t)) return false;
        return true;
    };
    if (!test::spinUntil(allPlaying, std::chrono::seconds(15))) {
        state.SkipWithError("not every bot plays");
        return;
    }
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer watch;
        watch.start();
        const double before = processCpuSeconds();
        test::idleFor(std::chrono::seconds(5));
        cpu += processCpuSeconds() - before;
        wall += double(watch.nsecsElapsed()) / 1e9;
    }
    state.counters["playing"] = double(viewer.playingTracks().size());
    state.counters["cpu_pct_of_core"] = wall > 0 ? cpu / wall * 100 : 0;
    viewer.disconnect();
}
BENCHMARK(BM_FiveRemoteTracks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
