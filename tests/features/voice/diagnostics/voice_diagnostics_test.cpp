#include "features/voice/diagnostics/voice_diagnostics.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>

#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"
#include "stats_frames.h"

namespace talemo::voice {
namespace {

using contracts::VoiceStatsFrame;
using namespace std::chrono_literals;

// A statistics source over scripted frames: each fetch answers the next frame of the call at once, or,
// while `hold` is set, waits until the test releases it.
struct ScriptedStats {
    struct Held {
        std::coroutine_handle<> waiter;
        bool released = false;
    };
    struct Wait {
        std::shared_ptr<Held> held;
        bool await_ready() const { return held->released; }
        void await_suspend(std::coroutine_handle<> h) { held->waiter = h; }
        void await_resume() const {}
    };

    int fetches = 0;
    bool hold = false;
    bool empty = false;
    // Timestamps of 0 are unusable, so rates use the sampler's measured wall-clock interval.
    bool stamped = true;
    std::shared_ptr<Held> held;

    VoiceStatsSource source() {
        return [this]() -> QCoro::Task<VoiceStatsFrame> {
            const int k = fetches++;
            if (hold) {
                held = std::make_shared<Held>();
                Wait wait{held};
                co_await wait;
            }
            if (empty) co_return VoiceStatsFrame{};
            co_return stats::callAt(stamped ? 1000.0 * (k + 1) : 0.0, k);
        };
    }
    void release() {
        auto h = held;
        held.reset();
        h->released = true;
        if (h->waiter) h->waiter.resume();
    }
};

class VoiceDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            state::clockProvider.overrideWithValue(&clock),
            voiceStatsSourceProvider.overrideWithValue(stats.source()),
        });
    }
    VoiceDiagnostics& diag() { return container->read(voiceDiagnosticsProvider.notifier()); }
    VoiceDiagnosticsState st() { return container->read(voiceDiagnosticsProvider); }
    std::size_t historySize() { return st().history->size(); }

    test::ManualClock clock;
    ScriptedStats stats;
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(VoiceDiagnosticsTest, APanelSamplesAtOnceThenEverySecondAndKeepsThreeMinutes) {
    EXPECT_FALSE(diag().sampling());
    diag().setPanelVisible(true);
    // The first sample has no baseline: instant values only, nothing added to the history.
    EXPECT_DOUBLE_EQ(*st().sample.rttMs, 42);
    EXPECT_FALSE(st().sample.sendKbps);
    EXPECT_EQ(historySize(), 0u);
    clock.advance(1s);
    EXPECT_EQ(historySize(), 1u);
    EXPECT_DOUBLE_EQ(*st().sample.sendKbps, 32);
    clock.advance(200s);
    EXPECT_EQ(stats.fetches, 202);
    ASSERT_EQ(historySize(), VoiceDiagnosticsState::historyLimit);
    EXPECT_DOUBLE_EQ(*st().history->back().sendKbps, 32);
}

// The diagnostics screen and the log viewer's tab may both be shown: closing one keeps the other live.
TEST_F(VoiceDiagnosticsTest, ClosingOneOfTwoPanelsKeepsSamplingForTheOther) {
    diag().setPanelVisible(true);
    diag().setPanelVisible(true);
    clock.advance(1s);
    diag().setPanelVisible(false);
    EXPECT_TRUE(diag().sampling());
    clock.advance(2s);
    EXPECT_EQ(historySize(), 3u);
    EXPECT_TRUE(diag().lastFrame());
    diag().setPanelVisible(false);
    EXPECT_FALSE(diag().sampling());
    EXPECT_FALSE(diag().lastFrame());
    clock.advance(5s);
    EXPECT_EQ(stats.fetches, 4);
    // A new start begins without a baseline: the history is kept but not extended by the first tick.
    diag().setPanelVisible(true);
    EXPECT_EQ(historySize(), 3u);
    EXPECT_FALSE(st().sample.sendKbps);
}

TEST_F(VoiceDiagnosticsTest, RecordingSamplesWithoutAPanelAndLogsOneLinePerSample) {
    test::LogCapture log;
    diag().toggleRecording();
    EXPECT_TRUE(st().recording);
    EXPECT_TRUE(log.has("voice.diag.record.start"));
    EXPECT_TRUE(diag().sampling());
    EXPECT_TRUE(log.matching("voice.diag.sample:").isEmpty());  // the first tick has no baseline
    clock.advance(1s);
    const QStringList lines = log.matching("voice.diag.sample:");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(
        lines[0].toStdString(),
        "voice.diag.sample: rtt=42.0 lossUp=1.96 lossDown=0.00 up=32.0 down=80.0 vup=1000.0 disc=2.0 "
        "conceal=2.00 jitUp=4.0 jitDown=20.0 jbuf=0.0 bwe=1500.0 path=srflx/udp@203.0.113.7 ice=2 tracks=2");
    // Turning the panel on and off while recording neither adds a timer nor stops it.
    diag().setPanelVisible(true);
    diag().setPanelVisible(false);
    EXPECT_TRUE(diag().sampling());
    clock.advance(1s);
    EXPECT_EQ(stats.fetches, 3);
    diag().toggleRecording();
    EXPECT_TRUE(log.has("voice.diag.record.stop"));
    EXPECT_FALSE(diag().sampling());
}

// A fetch that takes 2.5 s: the beats during it are skipped, and the rates use the measured time.
TEST_F(VoiceDiagnosticsTest, ASlowFetchSkipsBeatsAndItsRatesUseTheMeasuredInterval) {
    stats.stamped = false;
    diag().setPanelVisible(true);
    stats.hold = true;
    clock.advance(1s);
    ASSERT_TRUE(stats.held);
    clock.advance(2500ms);
    EXPECT_EQ(stats.fetches, 2);
    stats.hold = false;
    stats.release();
    // 4000 bytes over the 3.5 s since the first frame was taken.
    EXPECT_NEAR(*st().sample.sendKbps, 4000 * 8 / 3.5 / 1000, 1e-9);
    clock.advance(500ms);
    EXPECT_EQ(stats.fetches, 3);
    EXPECT_EQ(historySize(), 2u);
}

// A frame that arrives after the sampler stopped is not taken as the next start's baseline.
TEST_F(VoiceDiagnosticsTest, AFrameArrivingAfterStopIsDropped) {
    stats.hold = true;
    diag().setPanelVisible(true);
    diag().setPanelVisible(false);
    stats.hold = false;
    stats.release();
    EXPECT_FALSE(diag().lastFrame());
    EXPECT_TRUE(st().sample.isEmpty());
}

TEST_F(VoiceDiagnosticsTest, SnapshotGivesTheFrameOrNone) {
    test::LogCapture log;
    const auto frame = test::runTask(diag().snapshot());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->publisher.size(), 8u);
    EXPECT_FALSE(diag().sampling());

    stats.empty = true;
    EXPECT_FALSE(test::runTask(diag().snapshot()));
    EXPECT_FALSE(log.contains("voice.diag.snapshot.error"));

    // No answer within 3 s.
    stats.empty = false;
    stats.hold = true;
    auto result = std::make_shared<std::optional<std::optional<VoiceStatsFrame>>>();
    const auto wait = [](VoiceDiagnostics* d, decltype(result) out) -> QCoro::Task<> {
        auto snap = d->snapshot();
        *out = co_await std::move(snap);
    };
    state::spawn(wait(&diag(), result));
    clock.advance(3s);
    ASSERT_TRUE(test::spinUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    EXPECT_TRUE(log.contains("voice.diag.snapshot.error: "));
    stats.hold = false;
    stats.release();
}

}  // namespace
}  // namespace talemo::voice
