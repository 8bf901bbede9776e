// Receiving one 720p30 VP8 stream over the development media server on loopback: the decoded pictures
// reach the stream's frame source and one QImage is painted per frame, as a call tile would. Reported per
// frame: the client process's CPU time (the media server and the bot's encoder are other processes), and
// `cpu_pct_of_core`, the share of one core at 30 frames a second. `BM_PublishScreen1080p15`: a 1920 x 1080
// screen share at 15 frames a second published on a connection of its own (test pictures in place of
// the X screen), with its simulcast layers or one layer: the client's CPU as the share of one core. Needs
// PulseAudio (a private daemon is started) and the GStreamer plug-ins of the client.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "features/voice/media/livekit_room.h"
#include "features/voice/transport/video_frame_source.h"
#include "media_bench_support.h"
#include "media_test_support.h"
#include "run_task.h"

namespace {

using namespace talemo;

void BM_Receive720p30(benchmark::State& state) {
    bench::MediaBench bench;
    if (!bench.start(state)) return;
    test::DevServer& server = *bench.server;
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
        const double cpuBefore = bench::processCpuSeconds();
        test::idleFor(std::chrono::seconds(5));
        cpu += bench::processCpuSeconds() - cpuBefore;
        received += frames->frameCount() - before;
    }
    stop();
    viewer.disconnect();
    state.counters["frames"] = double(received);
    state.counters["painted"] = double(painted);
    state.counters["cpu_ms_per_frame"] = received ? cpu * 1000 / double(received) : 0;
    state.counters["cpu_pct_of_core"] = received ? cpu / double(received) * 30 * 100 : 0;
}
BENCHMARK(BM_Receive720p30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishScreen1080p15(benchmark::State& state) {
    bench::MediaBench bench;
    if (!bench.start(state)) return;
    test::DevServer& server = *bench.server;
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
    state.counters["cpu_pct_of_core"] = bench::cpuShareWhileIdle(state, std::chrono::seconds(5));
    publisher.disconnect();
}
// Arguments: simulcast layers (1) or one layer (0); the noisy bars (0) or the ball (1).
BENCHMARK(BM_PublishScreen1080p15)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
