// What a leave costs the thread that stops a call's media: a pipeline of two connections on loopback with
// a test picture published (its capture, encoder and connections running), then stopped; the time is
// that of stop() on the calling thread only. The pipeline's end (its state change to NULL, its threads
// joined) is waited for outside the timed part, before the next round.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QThreadPool>
#include <chrono>

#include "core/state/named_pool.h"
#include "features/voice/media/livekit_own_media.h"
#include "features/voice/media/media_pipeline.h"
#include "features/voice/transport/video_frame_source.h"

namespace {

using namespace talemo::voice;
using namespace talemo::voice::media;

void BM_PipelineStopOnTheCallingThread(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto pipeline = std::make_unique<MediaPipeline>(true);
        pipeline->start({}, false);
        pipeline->addVideo(
            QStringLiteral("picture"),
            VideoCaptureSpec{.source = VideoCaptureSpec::Source::test, .width = 320, .height = 180},
            std::make_shared<VideoFrameSource>());
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        pipeline->stop();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        state.PauseTiming();
        pipeline.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PipelineStopOnTheCallingThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// What closing the camera check costs the thread that stops its preview: the preview's capture (the test
// picture) running, then stopped; the time is that of stop() on the calling thread. The capture's end is
// waited for outside the timed part.
void BM_CameraPreviewStopOnTheCallingThread(benchmark::State& state) {
    LiveKitOwnMedia own(OwnMediaOptions{.media = false, .testSource = true});
    for (auto _ : state) {
        state.PauseTiming();
        auto track = QCoro::waitFor(own.openCameraPreview(OwnVideoCapture{.width = 640, .height = 360}));
        QElapsedTimer settle;
        settle.start();
        while (track->frames()->frameCount() < 3 && settle.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        track->stop();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        state.PauseTiming();
        track.reset();
        talemo::state::waitForWorkers();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CameraPreviewStopOnTheCallingThread)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(30);

}  // namespace
