// The note captures start GStreamer through the one start of the client: a probe beside the engine hold's
// first start waits for the whole plugin registry, and the composer's probe of the recorder's components runs
// on a worker. Each case runs in a process of its own (GStreamer starts once per process), on a registry of
// its own, so that the start scans the plugins.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/state/provider_container.h"
#include "features/chat/voice_notes/gst_note_pipeline.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/voice/devices/audio_device_service.h"
#include "run_task.h"

namespace talemo::chat {
namespace {

[[noreturn]] void endWith(int code, const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(code);
}

// Starts GStreamer and the engine hold's element on a thread (the start the client makes at start-up) with
// a registry to build, and returns once GStreamer counts as started, while its registry is still being read;
// `ended` turns true when the framework's start has ended.
struct EngineStart {
    QTemporaryDir registry;
    std::atomic<bool> ended{false};
    std::thread thread;
    EngineStart() {
        qputenv("GST_REGISTRY", registry.filePath(QStringLiteral("registry.bin")).toLocal8Bit());
        thread = std::thread([this] {
            // The engine hold's start: the framework, then its element.
            voice::startMediaFramework();
            ended = true;
            auto made = voice::AudioEngineHold::createPeerConnection();
        });
        while (!gst_is_initialized() && !ended) std::this_thread::yield();
    }
    ~EngineStart() { thread.join(); }
};

void twoStartsAtOnce() {
    EngineStart engine;
    if (engine.ended) endWith(2, "the start ended before the probe began");
    // A voice note's probe of its elements beside the start.
    if (!hasGstElement("mp4mux") || !hasGstElement("filesink"))
        endWith(1, "the probe saw half the plugin registry");
    std::_Exit(0);
}

void composerProbe() {
    state::ProviderContainer container;
    EngineStart engine;
    if (engine.ended) endWith(2, "the start ended before the probe began");
    // The composer reads whether it may offer recording: the read answers at once, on the UI thread.
    (void)container.read(voiceRecorderSupportProvider);
    if (engine.ended) endWith(1, "the read waited for the media framework's start");
    if (!test::spinUntil([&] { return engine.ended.load(); })) endWith(3, "the start did not end");
    if (!test::spinUntil([&] { return container.read(voiceRecorderProbeProvider).hasData(); }))
        endWith(3, "the probe did not answer");
    if (container.read(voiceRecorderSupportProvider).gap)
        endWith(1, "the probe saw half the plugin registry");
    std::_Exit(0);
}

TEST(NoteMediaStart, AProbeBesideTheEnginesFirstStartSeesTheWholeRegistry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(twoStartsAtOnce(), ::testing::ExitedWithCode(0), ".*");
}

TEST(NoteMediaStart, TheComposersProbeRunsOnAWorkerBesideTheFirstStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(composerProbe(), ::testing::ExitedWithCode(0), ".*");
}

}  // namespace
}  // namespace talemo::chat
