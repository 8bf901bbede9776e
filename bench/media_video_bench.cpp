// A video's first frame from a local file: from opening the sample clip in a new libmpv handle to its
// first frame rendered (software render into an image), then the handle disposed.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include "core/state/microtask.h"
#include "features/chat/media/video_handle.h"

namespace {

using namespace talemo;

const QString& sampleClip() {
    static const QString path = QStringLiteral(TALEMO_SOURCE_DIR "/devserver/sample_media/clip.mp4");
    return path;
}

void BM_VideoFirstFrameFromLocalFile(benchmark::State& state) {
    if (!QFile::exists(sampleClip())) {
        state.SkipWithError("no sample media (tools/make_sample_media.sh)");
        return;
    }
    const QString address = QUrl::fromLocalFile(sampleClip()).toString();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto handle = chat::makeMpvVideoHandle();
        handle->setMuted(true);
        handle->setFrameSize(QSize(640, 360));
        handle->open(address, true, chat::MediaSource::ownLocal);
        while (handle->frame().isNull() && !handle->state().failed && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            state::drainMicrotasks();
        }
        if (handle->frame().isNull()) {
            state.SkipWithError("no first frame");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        handle->dispose();
        handle.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_VideoFirstFrameFromLocalFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
