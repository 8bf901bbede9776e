// The recorder's state machine on scripted captures and files and the manual clock, as a table of gesture
// sequences: each case presses, holds, locks, releases, stops or is interrupted, and checks where the take
// ended (phase, notice, what the outbox got, whether the file was deleted).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "core/contracts/voice_capture_error.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/named_pool.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/chat/voice_notes/voice_note_storage.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/view/view_controller.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"
#include "voice_notes_fakes.h"

using namespace talemo;
using namespace talemo::voice_notes;
using namespace talemo::chat;
using namespace std::chrono_literals;

namespace {

enum class Op {
    press,
    pressVideo,
    lock,
    release,
    releaseAway,
    click,
    stop,
    send,
    discard,
    call,
    wait,
    level,
    wallJump
};
struct Step {
    Op op;
    int value = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    VoiceRecordPhase phase;
    std::optional<VoiceRecordNotice> notice;
    int sent = 0;
    bool fileDeleted = false;
    CaptureScript capture = {};
    std::optional<std::optional<ms>> probe = std::nullopt;  // the file's probed length, when scripted
    std::int64_t sentDurationMs = -1;                       // checked when >= 0
};

std::vector<Case> recorderCases() {
    using P = VoiceRecordPhase;
    using N = VoiceRecordNotice;
    return {
        {"hold and release sends",
         {{Op::press}, {Op::wait, 1500}, {Op::release}},
         P::idle,
         std::nullopt,
         1,
         false,
         {},
         ms(1500),
         1500},
        {"released after 900 ms is too short",
         {{Op::press}, {Op::wait, 900}, {Op::release}},
         P::idle,
         N::tooShort,
         0,
         true},
        {"a 200 ms tap is a click: nothing kept, no notice",
         {{Op::press}, {Op::wait, 200}, {Op::click}},
         P::idle,
         std::nullopt,
         0,
         true},
        {"a click after the confirmation does nothing",
         {{Op::press}, {Op::wait, 300}, {Op::click}},
         P::holding,
         std::nullopt,
         0,
         false},
        {"release off the button cancels",
         {{Op::press}, {Op::wait, 2000}, {Op::releaseAway}},
         P::idle,
         std::nullopt,
         0,
         true},
        {"lock then stop gives a preview",
         {{Op::press}, {Op::lock}, {Op::wait, 3000}, {Op::stop}},
         P::preview,
         std::nullopt,
         0,
         false},
        {"the preview is sent",
         {{Op::press}, {Op::lock}, {Op::wait, 3000}, {Op::stop}, {Op::send}},
         P::idle,
         std::nullopt,
         1,
         false,
         {},
         ms(3000),
         3000},
        {"the preview is deleted",
         {{Op::press}, {Op::lock}, {Op::wait, 3000}, {Op::stop}, {Op::discard}},
         P::idle,
         std::nullopt,
         0,
         true},
        {"a ringing call keeps the take as a preview",
         {{Op::press}, {Op::lock}, {Op::wait, 2000}, {Op::call}},
         P::preview,
         std::nullopt,
         0,
         false},
        {"no input device is told after the confirmation (the take begun is thrown away)",
         {{Op::press}, {Op::wait, 260}},
         P::idle,
         N::noDevice,
         0,
         true,
         {.devices = 0}},
        {"no input device is told at an early release",
         {{Op::press}, {Op::wait, 100}, {Op::release}},
         P::idle,
         N::noDevice,
         0,
         true,
         {.devices = 0}},
        {"a lost device fails the start",
         {{Op::press}, {Op::wait, 300}},
         P::idle,
         N::failed,
         0,
         true,
         {.startFails = VoiceCaptureFailure::failed}},
        {"a refused microphone",
         {{Op::press, 1}},
         P::idle,
         N::denied,
         0,
         true,
         {.startFails = VoiceCaptureFailure::denied}},
        {"a cut-off file is not sent",
         {{Op::press}, {Op::wait, 3000}, {Op::release}},
         P::idle,
         N::failed,
         0,
         true,
         {},
         std::optional<ms>{}},
        {"a file far shorter than the take is not sent",
         {{Op::press}, {Op::wait, 3000}, {Op::release}},
         P::idle,
         N::failed,
         0,
         true,
         {},
         ms(1200)},
        {"the wall clock jumping an hour does not stretch the take",
         {{Op::press}, {Op::wait, 600}, {Op::wallJump}, {Op::wait, 300}, {Op::release}},
         P::idle,
         N::tooShort,
         0,
         true},
    };
}

class VoiceNotesControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            voiceNoteStorageProvider.overrideWith(
                [this](state::Ref&) -> std::shared_ptr<VoiceNoteStorage> { return storage; }),
            voiceCaptureFactoryProvider.overrideWith([this](state::Ref&) -> VoiceCaptureFactory {
                return [this] {
                    capture = std::make_shared<ScriptedCapture>(script);
                    return capture;
                };
            }),
            voiceNoteSenderProvider.overrideWith([this](state::Ref&) -> VoiceNoteSender {
                return [this](QString conv, conversations::OutboxVoice voice) -> QCoro::Task<> {
                    sent.emplace_back(conv, voice);
                    co_return;
                };
            }),
            voiceNoteVoiceLinkProvider.overrideWith([this](state::Ref&) -> VoiceNoteVoiceLink {
                VoiceNoteVoiceLink link;
                link.watchInterruptions = [this](std::function<void(QString)> f) -> std::function<void()> {
                    interruption = std::move(f);
                    return [this] { interruption = nullptr; };
                };
                link.beginHold = [this] { ++holds; };
                link.endHold = [this] { --holds; };
                return link;
            }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{"me"}});
        settle();
    }
    void TearDown() override {
        settle();
        container->dispose();
    }
    // The file's probe runs on a worker: what it hands back is taken in too.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            state::waitForWorkers();
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    VoiceNotesController& rec() { return container->read(voiceNotesControllerProvider.notifier()); }
    contracts::VoiceRecordState now() { return container->read(voiceNotesControllerProvider); }
    void wait(int millis) {
        for (int t = 0; t < millis; t += 50) {
            clock.advance(50ms);
            if (capture && capture->level) capture->level(0.5);
            settle();
        }
    }
    void run(const Step& s) {
        switch (s.op) {
            case Op::press:
                rec().press(QStringLiteral("dm-1"), RecordKind::voice, s.value == 1);
                break;
            case Op::pressVideo:
                rec().press(QStringLiteral("dm-1"), RecordKind::video);
                break;
            case Op::lock:
                rec().lock();
                break;
            case Op::release:
                rec().release(true);
                break;
            case Op::releaseAway:
                rec().pointerMoved(false);
                rec().release(!now().away);
                break;
            case Op::click:
                rec().abandonClick(QStringLiteral("dm-1"));
                break;
            case Op::stop:
                rec().stop();
                break;
            case Op::send:
                rec().send();
                break;
            case Op::discard:
                rec().discard();
                break;
            case Op::call:
                ASSERT_TRUE(interruption) << "no interruption watch while recording";
                interruption(QStringLiteral("call"));
                break;
            case Op::wait:
                wait(s.value);
                return;
            case Op::level:
                if (capture && capture->level) capture->level(double(s.value) / 100.0);
                break;
            case Op::wallJump:
                clock.setWallMs(clock.wallNowMs() + 3'600'000);
                break;
        }
        settle();
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    CaptureScript script;
    std::shared_ptr<ScriptedCapture> capture;
    std::vector<std::pair<QString, conversations::OutboxVoice>> sent;
    std::function<void(QString)> interruption;
    int holds = 0;
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(VoiceNotesControllerTest, GestureSequences) {
    for (const Case& c : recorderCases()) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case.
        TearDown();
        sent.clear();
        holds = 0;
        capture.reset();
        storage = std::make_shared<MemoryStorage>();
        script = c.capture;
        SetUp();
        // Unless scripted, the file probes as long as the take.
        std::int64_t recordedMs = 0;
        for (const Step& s : c.steps)
            if (s.op == Op::wait) recordedMs += s.value;
        storage->probe = c.probe ? *c.probe : std::optional<ms>(ms(recordedMs));
        for (const Step& s : c.steps) run(s);
        EXPECT_EQ(now().phase, c.phase);
        EXPECT_EQ(now().notice, c.notice);
        ASSERT_EQ(int(sent.size()), c.sent);
        EXPECT_EQ(storage->removed.size() == 1, c.fileDeleted);
        if (c.sent > 0) {
            const conversations::OutboxVoice& v = sent.front().second;
            EXPECT_EQ(sent.front().first, QStringLiteral("dm-1"));
            EXPECT_EQ(v.waveform.size(), 64u);
            EXPECT_EQ(v.filename, QStringLiteral("voice.m4a"));
            EXPECT_EQ(v.mimeType, QStringLiteral("audio/mp4"));
            EXPECT_FALSE(v.round);
            EXPECT_EQ(v.size, 24000);
            if (c.sentDurationMs >= 0) {
                EXPECT_EQ(v.durationMs, c.sentDurationMs);
            }
        }
        // The call microphone is let go whenever a take ends.
        if (c.phase != VoiceRecordPhase::holding && c.phase != VoiceRecordPhase::locked) {
            EXPECT_EQ(holds, 0);
        }
    }
}

TEST_F(VoiceNotesControllerTest, RunningTakeShowsTimeBarsAndTheLimit) {
    rec().press(QStringLiteral("dm-1"));
    settle();
    wait(300);
    EXPECT_TRUE(now().confirmed);
    EXPECT_EQ(holds, 1);
    wait(1750);
    EXPECT_EQ(now().elapsed, 2000ms);
    // One bar per half second of the running take.
    EXPECT_EQ(now().bars.size(), 4u);
    EXPECT_DOUBLE_EQ(now().bars.front(), 0.5);
    EXPECT_FALSE(now().nearLimit);
    rec().release(true);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().second.waveform, std::vector<std::uint8_t>(64, 128));
    EXPECT_EQ(holds, 0);
}

TEST_F(VoiceNotesControllerTest, APressWhileATakeExistsOrSignedOutChangesNothing) {
    rec().press(QStringLiteral("dm-1"));
    settle();
    const auto before = now();
    rec().press(QStringLiteral("dm-2"));
    settle();
    EXPECT_EQ(now(), before);
    rec().discard();
    container->read(accounts::authControllerProvider.notifier()).setState({});
    settle();
    rec().press(QStringLiteral("dm-1"));
    settle();
    EXPECT_EQ(now().phase, VoiceRecordPhase::idle);
}

TEST_F(VoiceNotesControllerTest, LeavingTheChatKeepsTheTakeAsAPreview) {
    auto& view = container->read(view::viewControllerProvider.notifier());
    view.selectDm(QStringLiteral("dm-1"));
    settle();
    storage->probe = 1500ms;
    rec().press(QStringLiteral("dm-1"));
    rec().lock();
    wait(1500);
    view.deselectDm(QStringLiteral("dm-1"));
    settle();
    EXPECT_EQ(now().phase, VoiceRecordPhase::preview);
    EXPECT_EQ(now().duration, std::optional<ms>(1500ms));
    ASSERT_TRUE(now().envelope);
    EXPECT_EQ(now().envelope->size(), 64u);
}

// A hold step that fails is logged under the recorder's quiet line; the recording is not stopped for it.
TEST(VoiceNoteHoldStep, AFailingStepIsLoggedQuietlyAndGoesNoFurther) {
    test::LogCapture log;
    const auto failing = []() -> QCoro::Task<> {
        throw std::runtime_error("mute refused");
        co_return;
    };
    test::runTask(runHoldQuietly(failing()));
    EXPECT_EQ(log.matching(QStringLiteral("voiceNote.recorder")),
              QStringList{QStringLiteral("voiceNote.recorder.quiet mute refused")});
    EXPECT_FALSE(log.contains(QStringLiteral("Uncaught async error")));
    bool ran = false;
    const auto fine = [](bool* ran) -> QCoro::Task<> {
        *ran = true;
        co_return;
    };
    test::runTask(runHoldQuietly(fine(&ran)));
    EXPECT_TRUE(ran);
    EXPECT_EQ(log.matching(QStringLiteral("voiceNote.recorder")).size(), 1);
}

// Recording starts with the press: a device count that takes 1.5 s does not cut the start of the take, and
// a three-second hold records three seconds.
// The length of a finished take is read from its file on a worker: the UI loop goes round while a slow file
// holds the probe, and the note is sent with the probed length once it answers.
TEST_F(VoiceNotesControllerTest, TheLoopKeepsTickingWhileTheTakesLengthIsProbed) {
    script.clock = &clock;
    script.countTakes = 1500ms;
    storage->probe = 3000ms;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<bool> onUiThread{false};
    storage->beforeProbe = [&] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) onUiThread = true;
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return release; });
    };
    rec().press(QStringLiteral("dm-1"), RecordKind::voice);
    settle();
    wait(3000);
    rec().release(true);
    // No settle() while the probe is held: it waits for the workers.
    ASSERT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        std::lock_guard lock(mutex);
        return entered;
    }));
    int ticks = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
    loop.start(10);
    EXPECT_TRUE(test::spinUntil([&] { return ticks >= 5; }));
    EXPECT_TRUE(sent.empty()) << "the note went before its length was known";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return !sent.empty();
    }));
    storage->beforeProbe = nullptr;
    EXPECT_EQ(sent.front().second.durationMs, 3000);
    EXPECT_FALSE(onUiThread) << "the take's file was probed on the UI thread";
}

TEST_F(VoiceNotesControllerTest, TheTakeRecordsFromThePressForAsLongAsTheButtonIsHeld) {
    script.clock = &clock;
    script.countTakes = 1500ms;
    storage->probe = 3000ms;
    const ms pressedAt = clock.monotonicNow();
    rec().press(QStringLiteral("dm-1"), RecordKind::voice);
    settle();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->startedAt.has_value()) << "the capture waited for the device count";
    EXPECT_EQ(*capture->startedAt, pressedAt);
    wait(3000);
    EXPECT_TRUE(now().live);
    rec().release(true);
    settle();
    ASSERT_TRUE(capture->stoppedAt.has_value());
    EXPECT_EQ(*capture->stoppedAt - *capture->startedAt, 3000ms) << "the recorded length is the hold";
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().second.durationMs, 3000);
}
