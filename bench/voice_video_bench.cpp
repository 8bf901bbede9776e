// Receiving one 720p30 VP8 stream over the development media server on loopback: the decoded pictures
// reach the stream's frame source and one QImage is painted per frame, as a call tile would. Reported per
// frame: the client process's CPU time (the media server and the bot's encoder are other processes), and
// `cpu_pct_of_core`, the share of one core at 30 frames a second. `BM_PublishScreen1080p15`: a 1920 x 1080
// screen share at 15 frames a second published on a connection of its own (test pictures in place of
// the X screen), with its simulcast layers or one layer: the client's CPU as the share of one core. Needs
// PulseAudio (a private daemon is started) and the GStreamer plug-ins of the client.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "dev_server.h"
#include "features/voice/media/livekit_room.h"
#include "features/voice/transport/video_frame_source.h"
#include "media_test_support.h"
#include "run_task.h"
#include "runner/audio/pulse_daemon.h"

namespace {

using namespace talemo;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_Receive720p30(benchmark::State& state) {
    QTemporaryDir folder;
    runner::Daemon pulse(folder.path());
    if (!pulse.start()) {
        state.SkipWithError("no PulseAudio");
        return;
    }
    qputenv("PULSE_SERVER", pulse.server().toUtf8());
    test::DevServer server;
    server.setEnvironment(QStringLiteral("TALEMO_MEDIA_NO_BOTS"), QStringLiteral("1"));
    if (!server.start()) {
        state.SkipWithError("no development server");
        return;
    }
    const QString room = QStringLiteral("bench-video");
    const auto answer =
        server.control(QStringLiteral("/media/videoBot"), nlohmann::ordered_json{{"room", room.toStdString()},
                                                                                 {"identity", "200#screen"},
                                                                                 {"source", "screen"},
                                                                                 {"width", 1280},
                                                                                 {"height", 720},
                                                                                 {"fps", 30}});
    const QString sid = QString::fromStdString(answer.at("trackSids").at(0).get<std::string>());
    voice::media::LiveKitRoom viewer(voice::media::RoomOptions{.media = true, .loopbackOnly = true});
    test::runTask(viewer.connect(test::mediaUrl(server), test::mediaToken(QStringLiteral("42"), room)));
    const auto frames = viewer.remoteVideo(sid);
    // The tile: each new picture scaled into a 640 x 360 box.
    QImage tile(640, 360, QImage::Format_RGB32);
    quint64 painted = 0;
    auto stop = frames->listen([&] {
        QPainter p(&tile);
        p.drawImage(tile.rect(), frames->latest());
        ++painted;
    });
    if (!test::spinUntil([&] { return frames->frameCount() > 30; }, std::chrono::seconds(20))) {
        state.SkipWithError("no pictures arrived");
        stop();
        return;
    }
    double cpu = 0;
    quint64 received = 0;
    for (auto _ : state) {
        const quint64 before = frames->frameCount();
        const double cpuBefore = processCpuSeconds();
        test::idleFor(std::chrono::seconds(5));
        cpu += processCpuSeconds() - cpuBefore;
        received += frames->frameCount() - before;
    }
    stop();
    viewer.disconnect();
    state.counters["frames"] = double(received);
    state.counters["painted"] = double(painted);
    state.counters["cpu_ms_per_frame"] = received ? cpu * 1000 / double(received) : 0;
    state.counters["cpu_pct_of_core"] = received ? cpu / double(received) * 30 * 100 : 0;
    qunsetenv("PULSE_SERVER");
}
BENCHMARK(BM_Receive720p30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishScreen1080p15(benchmark::State& state) {
    QTemporaryDir folder;
    runner::Daemon pulse(folder.path());
    if (!pulse.start()) {
        state.SkipWithError("no PulseAudio");
        return;
    }
    qputenv("PULSE_SERVER", pulse.server().toUtf8());
    test::DevServer server;
    server.setEnvironment(QStringLiteral("TALEMO_MEDIA_NO_BOTS"), QStringLiteral("1"));
    if (!server.start()) {
        state.SkipWithError("no development server");
        return;
    }
    // The share's own connection, publishing only, as the screen-share manager opens it.
    voice::media::LiveKitRoom publisher(voice::media::RoomOptions{
        .media = true, .loopbackOnly = true, .autoSubscribe = false, .playback = false});
    test::runTask(publisher.connect(test::mediaUrl(server), test::mediaToken(QStringLiteral("42#screen"),
                                                                             QStringLiteral("bench-share"))));
    // Test pictures in place of the X screen: colour bars with a patch of noise (every pixel of the patch
    // changes every frame, a hard case), or a ball moving over black (a screen where little changes).
    const voice::media::VideoCaptureSpec spec{
        .source = voice::media::VideoCaptureSpec::Source::test,
        .pattern = state.range(1) == 0 ? QStringLiteral("smpte") : QStringLiteral("ball"),
        .width = 1920,
        .height = 1080,
        .frameRate = 15,
        .maxBitrate = 2'500'000,
        .simulcast = state.range(0) == 1,
        .screenContent = true};
    auto selfView = std::make_shared<voice::VideoFrameSource>();
    test::runTask(publisher.publishVideo(spec, QStringLiteral("screen-share-video"),
                                         voice::media::TrackSourceKind::screenShare, selfView));
    if (!test::spinUntil([&] { return selfView->frameCount() > 30; }, std::chrono::seconds(20))) {
        state.SkipWithError("nothing captured");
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
    state.counters["cpu_pct_of_core"] = wall > 0 ? cpu / wall * 100 : 0;
    publisher.disconnect();
    qunsetenv("PULSE_SERVER");
}
// Arguments: simulcast layers (1) or one layer (0); the noisy bars (0) or the ball (1).
BENCHMARK(BM_PublishScreen1080p15)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
