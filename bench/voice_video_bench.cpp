// Receiving one 720p30 VP8 stream over the development media server on loopback: the decoded pictures
// reach the stream's frame source and one QImage is painted per frame, as a call tile would. Reported per
// frame: the client process's CPU time (the media server and the bot's encoder are other processes), and
// `cpu_pct_of_core`, the share of one core at 30 frames a second. `BM_PublishScreen1080p15`: a 1920 x 1080
// screen share at 15 frames a second published on a connection of its own (test pictures in place of
// the X screen), with its simulcast layers or one layer: the client's CPU as the share of one core.
// `BM_FrameToScreen`: a 1280 x 720 test picture at 30 frames a second, turned from black to white and back,
// published on one connection and received on another through the media server; the time from the
// first picture of the new colour leaving the capture to its being painted into the viewer's tile.
// Needs PulseAudio (a private daemon is started) and the GStreamer plug-ins of the client.

#include <benchmark/benchmark.h>

#include <gst/gst.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <vector>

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

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Watches the pictures entering the encoders (the capture branch's tee: I420 at the published size): when
// the centre's luma turns from dark to light or back, notes the time and the new colour.
struct CaptureWatch {
    std::atomic<std::int64_t> changedAtNs{0};
    std::atomic<int> colour{-1};  // 0 dark, 1 light
    int width = 0;
    int height = 0;

    static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<CaptureWatch*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
        // I420: the luma plane comes first, one byte a pixel, rows of the picture's width.
        const std::size_t at =
            std::size_t(self->height / 2) * std::size_t(self->width) + std::size_t(self->width / 2);
        if (at < map.size) {
            const int now = map.data[at] > 128 ? 1 : 0;
            if (now != self->colour.load()) {
                self->changedAtNs.store(steadyNs());
                self->colour.store(now);
            }
        }
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }
};

// The tee of a capture branch: downstream of the source through the rate, conversion, scaler and caps.
GstElement* teeAfter(GstElement* source) {
    GstElement* element = GST_ELEMENT(gst_object_ref(source));
    for (int hop = 0; hop < 8 && element; ++hop) {
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "tee") == 0) return element;
        GstPad* out = gst_element_get_static_pad(element, "src");
        gst_object_unref(element);
        element = nullptr;
        if (!out) break;
        GstPad* peer = gst_pad_get_peer(out);
        gst_object_unref(out);
        if (!peer) break;
        element = gst_pad_get_parent_element(peer);
        gst_object_unref(peer);
    }
    if (element) gst_object_unref(element);
    return nullptr;
}

void BM_FrameToScreen(benchmark::State& state) {
    bench::MediaBench bench;
    if (!bench.start(state)) return;
    test::DevServer& server = *bench.server;
    const QString room = QStringLiteral("bench-latency");
    // The camera's own connection, publishing only, and a viewer in the same room.
    voice::media::LiveKitRoom publisher(voice::media::RoomOptions{
        .media = true, .loopbackOnly = true, .autoSubscribe = false, .playback = false});
    test::runTask(
        publisher.connect(test::mediaUrl(server), test::mediaToken(QStringLiteral("42#camera"), room)));
    voice::media::LiveKitRoom viewer(voice::media::RoomOptions{.media = true, .loopbackOnly = true});
    test::runTask(viewer.connect(test::mediaUrl(server), test::mediaToken(QStringLiteral("7"), room)));
    const voice::media::VideoCaptureSpec spec{.source = voice::media::VideoCaptureSpec::Source::test,
                                              .pattern = QStringLiteral("solid-color"),
                                              .width = 1280,
                                              .height = 720,
                                              .frameRate = 30,
                                              .maxBitrate = 1'200'000};
    const QString sid = test::runTask(publisher.publishVideo(spec, QStringLiteral("camera"),
                                                             voice::media::TrackSourceKind::camera, nullptr));
    auto* source = static_cast<GstElement*>(publisher.media()->videoCaptureElement(publisher.videoCid(sid)));
    GstElement* tee = source ? teeAfter(source) : nullptr;
    if (!tee) {
        state.SkipWithError("no capture branch");
        return;
    }
    CaptureWatch watch{.width = spec.width, .height = spec.height};
    GstPad* teeIn = gst_element_get_static_pad(tee, "sink");
    const gulong probeId =
        gst_pad_add_probe(teeIn, GST_PAD_PROBE_TYPE_BUFFER, &CaptureWatch::probe, &watch, nullptr);
    const auto setColour = [&](int light) {
        g_object_set(source, "foreground-color", guint(light ? 0xFFFFFFFF : 0xFF000000), nullptr);
    };
    setColour(0);
    // The tile of a call screen: each new picture scaled into 640 x 360; its centre tells the colour.
    const auto frames = viewer.remoteVideo(sid);
    QImage tile(640, 360, QImage::Format_RGB32);
    std::atomic<int> paintedColour{-1};
    std::int64_t paintedAtNs = 0;
    auto stop = frames->listen([&] {
        QPainter p(&tile);
        p.drawImage(tile.rect(), frames->latest());
        p.end();
        const int now = qGray(tile.pixel(320, 180)) > 128 ? 1 : 0;
        if (now != paintedColour.load()) {
            paintedAtNs = steadyNs();
            paintedColour.store(now);
        }
    });
    const auto cleanUp = [&] {
        stop();
        gst_pad_remove_probe(teeIn, probeId);
        gst_object_unref(teeIn);
        gst_object_unref(tee);
    };
    if (!test::spinUntil([&] { return frames->frameCount() > 30 && paintedColour.load() == 0; },
                         std::chrono::seconds(20))) {
        state.SkipWithError("no pictures arrived");
        cleanUp();
        return;
    }
    std::vector<double> latencies;
    int colour = 0;
    for (auto _ : state) {
        colour = 1 - colour;
        setColour(colour);
        if (!test::spinUntil([&] { return paintedColour.load() == colour; }, std::chrono::seconds(3))) {
            state.SkipWithError("the new colour never reached the screen");
            break;
        }
        const double ms = double(paintedAtNs - watch.changedAtNs.load()) / 1e6;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1e3);
        // A pause of a varying length, so that the changes fall at every phase of the frame clock.
        test::idleFor(std::chrono::milliseconds(250 + 37 * (latencies.size() % 7)));
    }
    cleanUp();
    publisher.disconnect();
    viewer.disconnect();
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p90_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 9 / 10)];
    state.counters["max_ms"] = latencies.back();
    state.counters["min_ms"] = latencies.front();
}
BENCHMARK(BM_FrameToScreen)->Iterations(40)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
