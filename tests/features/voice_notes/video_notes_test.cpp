// Round video notes: the capture on a test picture (and the virtual microphone), the camera switch of a
// locked note on scripted captures, the record mode and the upload progress, and the phone pieces.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "core/contracts/voice_capture_error.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/file_picker.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/named_pool.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/voice_notes/camera_photo.h"
#include "features/chat/voice_notes/gst_video_note_capture.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/chat/voice_notes/phone_record_views.h"
#include "features/chat/voice_notes/record_mode.h"
#include "features/chat/voice_notes/video_note_capture.h"
#include "features/chat/voice_notes/video_record_stage.h"
#include "features/chat/voice_notes/voice_note_storage.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/phone_composer_dock.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/conversations/outbox/outbox_uploads.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/transport/video_frame_source.h"
#include "manual_clock.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_menu.h"
#include "virtual_microphone.h"
#include "voice_notes_fakes.h"

using namespace talemo;
using namespace talemo::voice_notes;
using namespace talemo::chat;
using namespace std::chrono_literals;

namespace {

class Online : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

// Opens when the test says so; a start held on it stays "camera starting".
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

struct VideoScript {
    std::optional<VoiceCaptureFailure> startFails;
    Gate* gate = nullptr;
};

class ScriptedVideoCapture : public VideoNoteCapture {
public:
    explicit ScriptedVideoCapture(VideoScript script) : script_(script) {}
    QCoro::Task<std::optional<int>> inputDeviceCount() override { co_return std::nullopt; }
    QCoro::Task<> start(QString path) override {
        path_ = path;
        if (script_.gate) {
            auto waiting = qCoro(script_.gate, &Gate::opened);
            co_await std::move(waiting);
        }
        if (script_.startFails) throw contracts::VoiceCaptureError(*script_.startFails);
        frame_ = QSize(640, 480);
        co_return;
    }
    void onLevel(std::function<void(double)> listener) override { level = std::move(listener); }
    QCoro::Task<> stop() override {
        stopped = true;
        co_return;
    }
    QCoro::Task<> cancel() override {
        cancelled = true;
        co_return;
    }
    void dispose() override { disposed = true; }
    std::shared_ptr<voice::VideoFrameSource> preview() const override { return frames_; }
    int previewRevision() const override { return 0; }
    void onPreviewRevision(std::function<void()>) override {}
    std::optional<QSize> frameSize() const override { return frame_; }
    std::optional<bool> recordsSound() const override { return sound; }

    std::function<void(double)> level;
    bool stopped = false, cancelled = false, disposed = false;
    std::optional<bool> sound = true;
    QString path_;

private:
    VideoScript script_;
    std::optional<QSize> frame_;
    std::shared_ptr<voice::VideoFrameSource> frames_ = std::make_shared<voice::VideoFrameSource>();
};

class VideoNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            voiceNoteStorageProvider.overrideWith(
                [this](state::Ref&) -> std::shared_ptr<VoiceNoteStorage> { return storage; }),
            videoNoteCaptureFactoryProvider.overrideWith([this](state::Ref&) -> VoiceCaptureFactory {
                return [this]() -> std::shared_ptr<VoiceCapture> {
                    VideoScript script = scripts.empty() ? VideoScript{} : scripts.front();
                    if (!scripts.empty()) scripts.erase(scripts.begin());
                    auto made = std::make_shared<ScriptedVideoCapture>(script);
                    captures.push_back(made);
                    return made;
                };
            }),
            voiceCaptureFactoryProvider.overrideWith([](state::Ref&) -> VoiceCaptureFactory {
                return [] { return std::make_shared<ScriptedCapture>(CaptureScript{}); };
            }),
            videoNoteSoundProvider.overrideWith(
                [this](state::Ref&) { return VideoNoteSound{[this] { return sound; }}; }),
            videoNoteCameraSettingProvider.overrideWith([this](state::Ref&) {
                return VideoNoteCameraSetting{[this] { return camera; },
                                              [this](std::optional<QString> id) { camera = id; }};
            }),
            voiceNoteSenderProvider.overrideWith([this](state::Ref&) -> VoiceNoteSender {
                return [this](QString conv, conversations::OutboxVoice voice) -> QCoro::Task<> {
                    sent.emplace_back(conv, voice);
                    co_return;
                };
            }),
            voiceNoteVoiceLinkProvider.overrideWithValue(VoiceNoteVoiceLink{}),
            // The camera's one picture: GStreamer's test picture, or the error a test sets.
            cameraPhotoProvider.overrideWith([this](state::Ref&) -> CameraPhotoTaker {
                return [this]() -> QCoro::Task<CameraPhoto> {
                    if (photoError) co_return CameraPhoto{.path = std::nullopt, .error = photoError};
                    co_return co_await takeCameraPhoto(std::nullopt, photoDir.path());
                };
            }),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Online>(); }),
            videoNoteSupportProvider.overrideWithValue(true),
            ownCameraOnProvider.overrideWithValue(std::function<bool()>([] { return false; })),
            voice::audioDeviceDepsProvider.overrideWithValue(devices()),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{"me"}});
        settle();
    }
    void TearDown() override {
        window.reset();
        settle();
        container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    // The take's length is probed on a worker: what it hands back is taken in too.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            state::waitForWorkers();
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    // Lets real time pass for the switch's short waits as well as the manual clock.
    void wait(int millis) {
        for (int t = 0; t < millis; t += 100) {
            clock.advance(100ms);
            settle();
        }
        QTest::qWait(30);
        settle();
    }
    VoiceNotesController& rec() { return container->read(voiceNotesControllerProvider.notifier()); }
    contracts::VoiceRecordState now() { return container->read(voiceNotesControllerProvider); }
    void lockedVideoFor(int millis) {
        rec().press(QStringLiteral("dm-1"), RecordKind::video, true);
        rec().lock();
        settle();
        wait(millis);
        ASSERT_EQ(now().phase, VoiceRecordPhase::locked);
        ASSERT_TRUE(now().live);
    }

    // One microphone and two cameras.
    static std::shared_ptr<const voice::AudioDeviceDeps> devices() {
        auto d = std::make_shared<voice::AudioDeviceDeps>();
        d->enumerate = []() -> QCoro::Task<std::vector<voice::MediaDeviceInfo>> {
            std::vector<voice::MediaDeviceInfo> list = {
                {QStringLiteral("mic"), QStringLiteral("Mic"), QStringLiteral("audioinput")},
                {QStringLiteral("/dev/video0"), QStringLiteral("Front camera"), QStringLiteral("videoinput")},
                {QStringLiteral("/dev/video2"), QStringLiteral("USB camera"), QStringLiteral("videoinput")}};
            co_return list;
        };
        d->queryDefaults = []() -> QCoro::Task<std::optional<voice::AudioDefaultDevices>> {
            co_return std::nullopt;
        };
        d->deviceChanges = [](std::function<void()>) { return std::function<void()>([] {}); };
        d->defaultChanges = [](std::function<void(const QString&)>) { return std::function<void()>([] {}); };
        d->selectOutput = [](voice::MediaDeviceInfo) -> QCoro::Task<> { co_return; };
        return d;
    }
    // A window with a direct chat holding a composer at its bottom.
    composer::Composer* openChat() {
        window = std::make_unique<test::ReviewGround>();
        window->resize(720, 560);
        ui::installEnv(window.get()).setContainer(container.get());
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        ui::envOf(window.get()).setTranslator(&translator);
        chat = new QWidget(window.get());
        chat->setObjectName(QStringLiteral("dm-chat:dm-1"));
        chat->setGeometry(0, 0, 720, 560);
        // The chat's header and its message list above the composer.
        auto* header = new QWidget(chat);
        header->setObjectName(QStringLiteral("chat-header"));
        header->setGeometry(0, 0, 720, 48);
        auto* list = new QWidget(chat);
        list->setObjectName(QStringLiteral("message-list-screen"));
        list->setGeometry(0, 48, 720, 392);
        composer::ComposerParams p;
        p.title = QStringLiteral("Anna");
        p.conversationId = QStringLiteral("dm-1");
        p.allowVoiceNotes = true;
        p.isDm = true;
        auto* c = new composer::Composer(std::move(p), {}, chat);
        c->setGeometry(0, 440, 720, 120);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        container->read(voice::audioDeviceServiceProvider);
        settle();
        QTest::qWait(50);
        settle();
        return c;
    }
    // A video note of "dm-1" recorded hands-free for 1.5 s; true when it runs locked.
    bool lockedVideoTake() {
        rec().press(QStringLiteral("dm-1"), RecordKind::video, true);
        rec().lock();
        wait(1500);
        return now().phase == VoiceRecordPhase::locked;
    }
    // A phone window of 390 × 700 with the dock of "dm-1" at `geometry`.
    composer::PhoneComposerDock* openDock(composer::PhoneDockParams params, QRect geometry) {
        window = std::make_unique<test::ReviewGround>();
        window->resize(390, 700);
        ui::installEnv(window.get()).setContainer(container.get());
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        ui::envOf(window.get()).setTranslator(&translator);
        params.conversationId = QStringLiteral("dm-1");
        auto* dock = new composer::PhoneComposerDock(window.get(), std::move(params));
        dock->setGeometry(geometry);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return dock;
    }
    QWidget* find(const QString& key) const { return window->findChild<QWidget*>(key); }
    // The shown widget of that key (a closed menu lingers hidden until it is deleted).
    QWidget* shown(const QString& key) const {
        for (QWidget* w : window->findChildren<QWidget*>(key))
            if (w->isVisible()) return w;
        return nullptr;
    }
    static QWidget* cardOf(QWidget* w) {
        while (w && !dynamic_cast<ui::PhoneMenuCard*>(w)) w = w->parentWidget();
        return w;
    }
    QString textOf(const QString& key) const {
        auto* box = window->findChild<ui::TextBox*>(key);
        return box ? box->text() : QString();
    }
    void review(const char* name) {
        if (const QString dir = test::openReviewDir(); !dir.isEmpty())
            test::writeReviewPicture(window->grab(), dir, QString::fromLatin1(name));
    }

    i18n::Translator translator;
    std::unique_ptr<QWidget> window;
    QWidget* chat = nullptr;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::vector<VideoScript> scripts;
    std::vector<std::shared_ptr<ScriptedVideoCapture>> captures;
    VideoNoteSoundReading sound{.microphone = VideoNoteDevice{QStringLiteral("mic"), QStringLiteral("Mic")},
                                .silence = std::nullopt};
    std::optional<QString> camera = QStringLiteral("/dev/video0");
    std::optional<QString> photoError;
    QTemporaryDir photoDir;
    std::vector<std::pair<QString, conversations::OutboxVoice>> sent;
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(VideoNotesTest, SwitchingCamerasRestartsTheNoteAndErasesTheOldTakeOnceTheNewCameraRuns) {
    lockedVideoFor(5000);
    EXPECT_EQ(now().elapsed, 5000ms);
    const QString first = *now().path;
    Gate gate;
    scripts.push_back({.startFails = std::nullopt, .gate = &gate});
    rec().retake(QStringLiteral("/dev/video2"));
    wait(200);
    // While the new camera starts: the timer is back at zero, nothing is live, the old file is still kept.
    EXPECT_EQ(now().phase, VoiceRecordPhase::locked);
    EXPECT_EQ(now().elapsed, 0ms);
    EXPECT_FALSE(now().live);
    EXPECT_TRUE(storage->files.contains(first));
    EXPECT_EQ(camera, std::optional<QString>(QStringLiteral("/dev/video2")));
    gate.open();
    wait(1000);
    EXPECT_TRUE(now().live);
    EXPECT_GE(now().elapsed, 800ms);
    EXPECT_LE(now().elapsed, 1000ms);
    EXPECT_FALSE(storage->files.contains(first));
    EXPECT_NE(*now().path, first);
    EXPECT_FALSE(rec().switching());
}

TEST_F(VideoNotesTest, ACameraThatRefusesLeavesThePreviewOfWhatWasRecorded) {
    storage->probe = 5000ms;
    lockedVideoFor(5000);
    const QString first = *now().path;
    scripts.push_back({.startFails = VoiceCaptureFailure::cameraDenied, .gate = nullptr});
    rec().retake(QStringLiteral("/dev/video2"));
    wait(300);
    EXPECT_EQ(now().phase, VoiceRecordPhase::preview);
    EXPECT_EQ(now().path, std::optional<QString>(first));
    EXPECT_EQ(now().duration, std::optional<ms>(5000ms));
    EXPECT_EQ(now().notice, std::optional<VoiceRecordNotice>(VoiceRecordNotice::cameraDenied));
    EXPECT_EQ(camera, std::optional<QString>(QStringLiteral("/dev/video0")));
    EXPECT_TRUE(storage->files.contains(first));
}

TEST_F(VideoNotesTest, AnInterruptionWhileTheNewCameraStartsKeepsTheOldTakeAsAPreview) {
    storage->probe = 3000ms;
    lockedVideoFor(3000);
    const QString first = *now().path;
    Gate gate;
    scripts.push_back({.startFails = std::nullopt, .gate = &gate});
    rec().retake(QStringLiteral("/dev/video2"));
    wait(200);
    rec().interrupt(QStringLiteral("call"));
    wait(200);
    EXPECT_EQ(now().phase, VoiceRecordPhase::preview);
    EXPECT_EQ(now().path, std::optional<QString>(first));
    EXPECT_FALSE(now().notice.has_value());
    gate.open();
    settle();
}

TEST_F(VideoNotesTest, ASwitchDuringAHoldOrOnAVoiceNoteDoesNothing) {
    rec().press(QStringLiteral("dm-1"), RecordKind::video, true);
    wait(500);
    const auto before = now();
    rec().retake(QStringLiteral("/dev/video2"));
    settle();
    EXPECT_EQ(now(), before);
    EXPECT_EQ(camera, std::optional<QString>(QStringLiteral("/dev/video0")));
}

TEST_F(VideoNotesTest, TheNoteIsSilentWithoutAMicrophoneAndWhenTheMicrophoneGoesAway) {
    sound = {.microphone = std::nullopt, .silence = VideoNoteSilence::noMicrophone};
    lockedVideoFor(500);
    EXPECT_EQ(now().silence, std::optional<VideoNoteSilence>(VideoNoteSilence::noMicrophone));
    rec().discard();
    settle();
    sound = {.microphone = VideoNoteDevice{QStringLiteral("mic"), QStringLiteral("Mic")},
             .silence = std::nullopt};
    container->invalidate(videoNoteSoundProvider);
    settle();
    lockedVideoFor(500);
    EXPECT_FALSE(now().silence.has_value());
    sound = {.microphone = std::nullopt, .silence = VideoNoteSilence::noAccess};
    container->invalidate(videoNoteSoundProvider);
    settle();
    EXPECT_EQ(now().silence, std::optional<VideoNoteSilence>(VideoNoteSilence::noAccess));
}

TEST_F(VideoNotesTest, RecordModeIsStoredAndToggles) {
    auto& prefs = platform::Preferences::instance();
    struct Case {
        std::optional<QString> stored;
        RecordKind expected;
    };
    for (const Case& c :
         {Case{QStringLiteral("video"), RecordKind::video}, Case{QStringLiteral("Video"), RecordKind::voice},
          Case{QStringLiteral("voice"), RecordKind::voice}, Case{std::nullopt, RecordKind::voice}}) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(none)")).toStdString());
        if (c.stored)
            prefs.setText(QStringLiteral("composer.recordMode.v1"), *c.stored);
        else
            prefs.remove(QStringLiteral("composer.recordMode.v1"));
        container->invalidate(recordModeProvider);
        EXPECT_EQ(container->read(recordModeProvider), RecordKind::voice);  // before the stored value is read
        settle();
        EXPECT_EQ(container->read(recordModeProvider), c.expected);
    }
    auto& mode = container->read(recordModeProvider.notifier());
    mode.set(RecordKind::voice);
    EXPECT_EQ(mode.toggle(), RecordKind::video);
    EXPECT_EQ(prefs.text(QStringLiteral("composer.recordMode.v1")),
              std::optional<QString>(QStringLiteral("video")));
    EXPECT_EQ(mode.toggle(), RecordKind::voice);
    EXPECT_EQ(prefs.text(QStringLiteral("composer.recordMode.v1")),
              std::optional<QString>(QStringLiteral("voice")));
}

TEST_F(VideoNotesTest, UploadProgressIsClampedAndClearing) {
    auto& p = container->read(conversations::voiceUploadProgressProvider(QStringLiteral("c-1")).notifier());
    p.set(1.4);
    EXPECT_EQ(container->read(conversations::voiceUploadProgressProvider(QStringLiteral("c-1"))),
              std::optional<double>(1.0));
    p.set(-0.2);
    EXPECT_EQ(container->read(conversations::voiceUploadProgressProvider(QStringLiteral("c-1"))),
              std::optional<double>(0.0));
    p.set(std::nullopt);
    EXPECT_FALSE(
        container->read(conversations::voiceUploadProgressProvider(QStringLiteral("c-1"))).has_value());
}

TEST_F(VideoNotesTest, AClickSwitchesToVideoNotesAndAHoldShowsTheStage) {
    openChat();
    // The stored mode of an earlier run does not count here.
    container->read(recordModeProvider.notifier()).set(RecordKind::voice);
    settle();
    auto* mic = find(QStringLiteral("composer-mic"));
    ASSERT_TRUE(mic && mic->isVisible());
    EXPECT_TRUE(find(QStringLiteral("composer-mic-icon:voice")));
    // The click switches the mode; the new icon fades in while it grows over 160 ms.
    ui::setReducedMotion(false);
    QTest::mouseClick(mic, Qt::LeftButton, {}, QPoint(22, 22));
    settle();
    EXPECT_EQ(container->read(recordModeProvider), RecordKind::video);
    auto* icon = find(QStringLiteral("composer-mic-icon:video"));
    ASSERT_TRUE(icon);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(icon->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_LT(fade->opacity(), 0.5);
    clock.advance(80ms);
    settle();
    EXPECT_GT(fade->opacity(), 0.2);
    EXPECT_LT(fade->opacity(), 1.0);
    clock.advance(100ms);
    settle();
    EXPECT_DOUBLE_EQ(fade->opacity(), 1.0);
    ui::setReducedMotion(true);
    EXPECT_TRUE(find(QStringLiteral("composer-mic-hint"))->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("composer-mic-hint-title")),
              QStringLiteral("Hold to record a video message"));
    EXPECT_EQ(textOf(QStringLiteral("composer-mic-hint-subtitle")),
              QStringLiteral("Click again for voice messages"));
    EXPECT_TRUE(find(QStringLiteral("composer-mic-icon:video")));
    // A hold in video mode: nothing before 250 ms, then the stage over the messages while the camera starts.
    Gate gate;
    scripts.push_back({.startFails = std::nullopt, .gate = &gate});
    QTest::mousePress(mic, Qt::LeftButton, {}, QPoint(22, 22));
    wait(100);
    EXPECT_EQ(now().phase, VoiceRecordPhase::idle);
    wait(200);
    ASSERT_EQ(now().phase, VoiceRecordPhase::holding);
    auto* stage = find(QStringLiteral("video-rec-stage"));
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->isVisible());
    // Over the message list only: the chat's header stays as it is.
    EXPECT_EQ(stage->geometry(), QRect(0, 48, 720, 392));
    EXPECT_TRUE(find(QStringLiteral("video-rec-starting"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("voice-rec-lock"))->isVisible());
    // Two cameras: the camera button shows the chosen one.
    EXPECT_TRUE(find(QStringLiteral("video-rec-camera"))->isVisible());
    review("video_note_starting");
    gate.open();
    wait(300);
    EXPECT_TRUE(now().live);
    EXPECT_FALSE(find(QStringLiteral("video-rec-starting"))->isVisible());
    // Into the lock badge: hands-free, with the stop, trash and send buttons.
    QTest::mouseMove(mic, QPoint(22, -50));
    settle();
    EXPECT_EQ(now().phase, VoiceRecordPhase::locked);
    QTest::mouseRelease(mic, Qt::LeftButton, {}, QPoint(22, -50));
    settle();
    wait(2000);
    auto* circle = find(QStringLiteral("video-rec-circle"));
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->width(), videoStageCircleFor(392));
    EXPECT_NEAR(static_cast<DesktopVideoRecordStage*>(stage)->progress(), now().elapsed.count() / 60000.0,
                1e-9);
    review("video_note_recording");
    storage->probe = 2500ms;
    QTest::mouseClick(find(QStringLiteral("voice-rec-send")), Qt::LeftButton);
    wait(200);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent.front().second.round);
    EXPECT_EQ(sent.front().second.mimeType, QStringLiteral("video/mp4"));
    EXPECT_FALSE(stage->isVisible());
}

// The stage's camera button lists the cameras with the one in use ticked; picking the other one restarts
// the note on it.
TEST_F(VideoNotesTest, TheCameraMenuOfTheStagePicksAnotherCamera) {
    openChat();
    container->read(recordModeProvider.notifier()).set(RecordKind::video);
    settle();
    rec().press(QStringLiteral("dm-1"), RecordKind::video, true);
    rec().lock();
    wait(500);
    ASSERT_EQ(now().phase, VoiceRecordPhase::locked);
    const auto tapAt = [&](QWidget* w) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(window.get(), w->rect().center()));
        settle();
    };
    QWidget* button = shown(QStringLiteral("video-rec-camera"));
    ASSERT_TRUE(button);
    tapAt(button);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return shown(QStringLiteral("video-rec-camera-option:1")) != nullptr;
    }));
    auto* front = dynamic_cast<ui::MenuRow*>(shown(QStringLiteral("video-rec-camera-option:0")));
    auto* usb = dynamic_cast<ui::MenuRow*>(shown(QStringLiteral("video-rec-camera-option:1")));
    ASSERT_TRUE(front && usb);
    EXPECT_TRUE(front->item().checked) << "the camera in use";
    EXPECT_FALSE(usb->item().checked);
    EXPECT_EQ(usb->item().label, QStringLiteral("USB camera"));
    tapAt(usb);
    ASSERT_TRUE(test::spinUntil([&] {
        wait(100);
        return camera == std::optional<QString>(QStringLiteral("/dev/video2"));
    }));
    rec().discard();
    settle();
}

TEST_F(VideoNotesTest, TheStageTellsWhenTheNoteHasNoSound) {
    sound = {.microphone = std::nullopt, .silence = VideoNoteSilence::noMicrophone};
    openChat();
    container->read(recordModeProvider.notifier()).set(RecordKind::video);
    settle();
    rec().press(QStringLiteral("dm-1"), RecordKind::video, true);
    rec().lock();
    wait(500);
    ASSERT_TRUE(find(QStringLiteral("video-rec-silent"))->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("video-rec-silent-text")),
              QStringLiteral("Recorded without sound: no microphone"));
    // The line sits under the camera button.
    EXPECT_GT(find(QStringLiteral("video-rec-silent"))->y(), find(QStringLiteral("video-rec-camera"))->y());
    rec().discard();
    settle();
}

TEST_F(VideoNotesTest, PhoneDockRecordsCancelsAndLocksByDragging) {
    auto* dock = openDock({}, QRect(0, 600, 390, 100));
    container->read(recordModeProvider.notifier()).set(RecordKind::voice);
    auto* mic = find(QStringLiteral("composer-mic"));
    ASSERT_TRUE(mic && mic->isVisible());
    const QPoint at = mic->geometry().center();
    dock->resize(390, dock->height());
    // A hold, then a slide of 30 px to the left: the hint follows half of it at 62.5 % opacity.
    QTest::mousePress(dock, Qt::LeftButton, {}, at);
    wait(400);
    ASSERT_EQ(now().phase, VoiceRecordPhase::holding);
    auto* row = find(QStringLiteral("voice-rec-row"));
    ASSERT_TRUE(row && row->isVisible());
    auto* hint = find(QStringLiteral("voice-rec-hint"));
    const int restX = hint->x();
    QTest::mouseMove(dock, at + QPoint(-30, 0));
    settle();
    EXPECT_EQ(hint->x(), restX - 15);
    EXPECT_TRUE(find(QStringLiteral("voice-rec-lock"))->isVisible());
    review("phone_dock_holding");
    // On to 120 px: clamped at 80, which discards the take.
    QTest::mouseMove(dock, at + QPoint(-120, 0));
    settle();
    EXPECT_EQ(now().phase, VoiceRecordPhase::idle);
    QTest::mouseRelease(dock, Qt::LeftButton, {}, at + QPoint(-120, 0));
    settle();
    // Again, sliding up locks: the circle becomes the send button.
    QTest::mousePress(dock, Qt::LeftButton, {}, at);
    wait(400);
    QTest::mouseMove(dock, at + QPoint(0, -90));
    settle();
    EXPECT_EQ(now().phase, VoiceRecordPhase::locked);
    QTest::mouseRelease(dock, Qt::LeftButton, {}, at + QPoint(0, -90));
    settle();
    EXPECT_TRUE(find(QStringLiteral("voice-rec-stop"))->isVisible());
    review("phone_dock_locked");
    rec().discard();
    settle();
}

// The floating control's content changes over the dock's transition: the microphone fades out while the
// record circle fades in over it, then only the circle is left.
TEST_F(VideoNotesTest, PhoneDockCrossFadesTheMicrophoneIntoTheRecordCircle) {
    auto* dock = openDock({}, QRect(0, 600, 390, 100));
    container->read(recordModeProvider.notifier()).set(RecordKind::voice);
    auto* mic = find(QStringLiteral("composer-mic"));
    ASSERT_TRUE(mic && mic->isVisible());
    ui::setReducedMotion(false);
    const QPoint at = mic->geometry().center();
    QTest::mousePress(dock, Qt::LeftButton, {}, at);
    // Step by 10 ms until the hold is confirmed and the circle comes in (the dock fades the circle's box:
    // the circle pulses through an effect of its own).
    auto* circle = find(QStringLiteral("composer-rec-circle"));
    ASSERT_TRUE(circle);
    for (int i = 0; i < 100 && !circle->isVisible(); ++i) {
        clock.advance(10ms);
        settle();
    }
    ASSERT_EQ(now().phase, VoiceRecordPhase::holding);
    ASSERT_TRUE(circle->isVisible());
    clock.advance(50ms);
    settle();
    EXPECT_TRUE(mic->isVisible()) << "the microphone should still be fading out";
    const auto opacity = [](QWidget* w) {
        auto* e = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        return e ? e->opacity() : 1.0;
    };
    EXPECT_GT(opacity(circle), 0.0);
    EXPECT_LT(opacity(circle), 1.0);
    EXPECT_LT(opacity(mic), 1.0);
    wait(300);
    EXPECT_TRUE(circle->isVisible());
    EXPECT_FALSE(mic->isVisible());
    EXPECT_EQ(opacity(circle), 1.0);
    // The circle's own pulse still runs.
    auto* pulsing = find(QStringLiteral("voice-rec-circle"));
    ASSERT_TRUE(pulsing && pulsing->isVisible());
    EXPECT_TRUE(qobject_cast<QGraphicsOpacityEffect*>(pulsing->graphicsEffect()));
    ui::setReducedMotion(true);
    QTest::mouseRelease(dock, Qt::LeftButton, {}, at + QPoint(-120, 0));
    rec().discard();
    settle();
}

TEST_F(VideoNotesTest, PhoneDockContextCardEditsRepliesAttachesAndSends) {
    std::vector<QString> sentTexts;
    std::vector<int> removed, removedPending;
    composer::PhoneDockParams params;
    params.onSend = [&](const QString& text) { sentTexts.push_back(text); };
    int sheets = 0;
    params.onExpressions = [&] { ++sheets; };
    params.onRemoveAttachment = [&](int i) { removed.push_back(i); };
    params.onRemovePending = [&](int id) { removedPending.push_back(id); };
    auto* dock = openDock(params, QRect(0, 400, 390, 300));
    EXPECT_FALSE(find(QStringLiteral("composer-context"))->isVisible());
    // A reply to a video note without text: its name is the body.
    conversations::UiMessage note;
    note.id = QStringLiteral("500");
    note.conversationId = QStringLiteral("dm-1");
    note.authorDisplayName = QStringLiteral("Anna");
    contracts::AttachmentPayload round;
    round.url = QStringLiteral("https://media.test/n.mp4");
    round.type = QStringLiteral("video/mp4");
    round.round = true;
    note.attachments = json::List<contracts::AttachmentPayload>({round});
    auto& messages = container->read(conversations::messagesControllerProvider.notifier());
    messages.startReply(note);
    settle();
    ASSERT_TRUE(find(QStringLiteral("composer-context"))->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("composer-reply-row-title")), QStringLiteral("Replying to Anna"));
    EXPECT_EQ(textOf(QStringLiteral("composer-reply-row-body")), QStringLiteral("Video message"));
    // Tiles: a file, a running upload with its ring (no remove button), a failed one, then the add tile.
    contracts::AttachmentPayload file;
    file.url = QStringLiteral("https://media.test/a.pdf");
    file.type = QStringLiteral("application/pdf");
    dock->setAttachments({file});
    dock->setPendingUploads(
        {{.id = 7, .name = QStringLiteral("b.png"), .size = 10, .image = true, .progress = 0.0},
         {.id = 8, .name = QStringLiteral("c.bin"), .size = 10, .failed = true}});
    settle();
    for (const char* key : {"composer-tile:0", "composer-tile:1", "composer-tile:2", "composer-tile-add"})
        EXPECT_TRUE(find(QString::fromLatin1(key)) && find(QString::fromLatin1(key))->isVisible()) << key;
    auto* ring = dynamic_cast<ui::UploadRing*>(find(QStringLiteral("composer-tile-ring")));
    ASSERT_TRUE(ring);
    EXPECT_DOUBLE_EQ(*ring->progress(), 0.02);
    EXPECT_EQ(find(QStringLiteral("composer-tiles"))
                  ->findChildren<QWidget*>(QStringLiteral("composer-tile-remove"))
                  .size(),
              2);
    // While something is attached, the send button takes the microphone's place.
    EXPECT_FALSE(find(QStringLiteral("composer-mic"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("composer-send"))->isVisible());
    // The card sits above the input row and the dock grows by its height.
    EXPECT_EQ(find(QStringLiteral("composer-idle"))->y(),
              find(QStringLiteral("composer-context"))->geometry().bottom() + 1);
    review("phone_dock_context");
    // The add tile opens the attach menu too.
    QTest::mouseClick(find(QStringLiteral("composer-tile-add")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(find(QStringLiteral("attach-menu")));
    EXPECT_TRUE(dock->attachMenuOpen());
    QTest::mouseClick(find(QStringLiteral("attach-menu")), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    EXPECT_FALSE(dock->attachMenuOpen());
    const int rowHeight = dock->height();
    dock->setUploadError(QStringLiteral("is larger than 25 MB"));
    settle();
    EXPECT_TRUE(find(QStringLiteral("composer-upload-error"))->isVisible());
    EXPECT_GT(dock->height(), rowHeight);
    dock->setUploadError({});
    settle();
    QTest::mouseClick(find(QStringLiteral("composer-emoji")), Qt::LeftButton);
    EXPECT_EQ(sheets, 1);
    // The add tile is last on its row; the tiles' remove buttons remove their own.
    const auto removes = find(QStringLiteral("composer-tiles"))
                             ->findChildren<QWidget*>(QStringLiteral("composer-tile-remove"));
    QTest::mouseClick(removes.front(), Qt::LeftButton);
    QTest::mouseClick(removes.back(), Qt::LeftButton);
    EXPECT_EQ(removed, std::vector<int>({0}));
    EXPECT_EQ(removedPending, std::vector<int>({8}));
    QTest::mouseClick(find(QStringLiteral("composer-reply-cancel")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(container->read(conversations::messagesControllerProvider).replyingTo);
    // The counter from 3900 characters, in the error tone at 4096.
    dock->setAttachments({});
    dock->setPendingUploads({});
    auto* field = dock->field();
    field->setPlainText(QString(3899, u'a'));
    settle();
    EXPECT_FALSE(find(QStringLiteral("composer-counter"))->isVisible());
    field->setPlainText(QString(3900, u'a'));
    settle();
    EXPECT_TRUE(find(QStringLiteral("composer-counter"))->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("composer-counter")), QStringLiteral("3900 / 4096"));
    // Editing: the edit entry wins and the send slot saves.
    field->setPlainText(QStringLiteral("hello there"));
    conversations::UiMessage mine = note;
    mine.id = QStringLiteral("501");
    mine.content = QStringLiteral("old text");
    mine.attachments = {};
    messages.startReply(note);
    messages.startEdit(mine);
    settle();
    EXPECT_TRUE(find(QStringLiteral("composer-edit-row"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("composer-reply-row")));
    EXPECT_EQ(textOf(QStringLiteral("composer-edit-row-body")), QStringLiteral("old text"));
    QTest::mouseClick(find(QStringLiteral("composer-send")), Qt::LeftButton);
    settle();
    EXPECT_EQ(sentTexts, std::vector<QString>({QStringLiteral("hello there")}));
    EXPECT_TRUE(field->toPlainText().isEmpty());
    messages.clearEdit();
    settle();
}

TEST_F(VideoNotesTest, PhoneDockAttachMenuPicksFilesMediaAndACameraPictureAndOffersTheColour) {
    std::vector<QStringList> uploads;
    QStringList dialogAnswer;
    std::vector<QList<platform::FileTypeGroup>> dialogs;
    platform::FilePicker::Fallback dialog;
    dialog.openFiles = [&](const QList<platform::FileTypeGroup>& groups) {
        dialogs.push_back(groups);
        return dialogAnswer;
    };
    platform::FilePicker::setFallback(dialog);
    struct Restore {
        ~Restore() { platform::FilePicker::setFallback(std::nullopt); }
    } restore;
    int palettes = 0;
    bool lifted = false;
    composer::PhoneDockParams params;
    params.onUpload = [&](const QStringList& paths) { uploads.push_back(paths); };
    params.onPickColor = [&] { ++palettes; };
    params.color = [] { return std::optional<QString>(QStringLiteral("blue")); };
    params.lifted = [&] { return lifted; };
    auto* dock = openDock(params, QRect(0, 600, 390, 100));
    auto* attach = find(QStringLiteral("composer-attach"));
    auto* icon = attach->findChild<ui::AppIcon*>(QStringLiteral("composer-attach-icon"));
    ASSERT_TRUE(icon);
    const auto open = [&] {
        QTest::mouseClick(attach, Qt::LeftButton);
        settle();
        return shown(QStringLiteral("attach-menu")) != nullptr;
    };
    // The menu: the three sources, the divider and the colour with the remembered colour's swatch, 236 wide
    // and 8 above the dock; the attach control is a framed cross meanwhile.
    ASSERT_TRUE(open());
    EXPECT_TRUE(dock->attachMenuOpen());
    EXPECT_EQ(icon->icon(), ui::AppIconName::x);
    EXPECT_TRUE(attach->property("framed").toBool());
    for (const char* key : {"attach-menu-photos", "attach-menu-camera", "attach-menu-file",
                            "attach-menu-divider", "attach-menu-color", "attach-menu-swatch"})
        EXPECT_TRUE(shown(QString::fromLatin1(key)) && shown(QString::fromLatin1(key))->isVisible()) << key;
    EXPECT_EQ(shown(QStringLiteral("attach-menu-photos"))->height(), 46);
    QWidget* card = cardOf(shown(QStringLiteral("attach-menu-items")));
    const int dockTop = dock->mapToGlobal(QPoint()).y();
    EXPECT_EQ(card->width(), 236);
    EXPECT_EQ(card->mapToGlobal(QPoint(0, card->height())).y(), dockTop - 8);
    EXPECT_EQ(card->mapToGlobal(QPoint()).x(), window->mapToGlobal(QPoint()).x() + 8);
    review("phone_attach_menu");
    // Any file: the dialog without a filter, the files uploaded, the control back to the clip.
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    dialogAnswer = {a};
    QTest::mouseClick(shown(QStringLiteral("attach-menu-file")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return uploads.size() == 1; }));
    EXPECT_EQ(uploads[0], QStringList{a});
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("attach-menu")));
    EXPECT_FALSE(dock->attachMenuOpen());
    EXPECT_EQ(icon->icon(), ui::AppIconName::paperclip);
    // Photos and videos: the dialog filtered to pictures and videos; cancelled, nothing is uploaded.
    dialogAnswer = {};
    ASSERT_TRUE(open());
    QTest::mouseClick(shown(QStringLiteral("attach-menu-photos")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return dialogs.size() == 2; }));
    settle();
    ASSERT_EQ(dialogs[1].size(), 1);
    EXPECT_TRUE(dialogs[1][0].extensions.contains(QStringLiteral("jpg")));
    EXPECT_TRUE(dialogs[1][0].extensions.contains(QStringLiteral("mp4")));
    EXPECT_EQ(uploads.size(), 1u);
    // The camera: one picture, uploaded as a JPEG; a camera that fails changes nothing.
    ASSERT_TRUE(open());
    QTest::mouseClick(shown(QStringLiteral("attach-menu-camera")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return uploads.size() == 2; }, 15s));
    ASSERT_EQ(uploads[1].size(), 1);
    EXPECT_TRUE(uploads[1][0].endsWith(QStringLiteral(".jpg")));
    EXPECT_FALSE(QImage(uploads[1][0]).isNull());
    photoError = QStringLiteral("noDevice");
    ASSERT_TRUE(open());
    QTest::mouseClick(shown(QStringLiteral("attach-menu-camera")), Qt::LeftButton);
    settle();
    QTest::qWait(50);
    settle();
    EXPECT_EQ(uploads.size(), 2u);
    EXPECT_FALSE(dock->attachMenuOpen());
    // The colour item opens the palette.
    ASSERT_TRUE(open());
    QTest::mouseClick(shown(QStringLiteral("attach-menu-color")), Qt::LeftButton);
    settle();
    EXPECT_EQ(palettes, 1);
    // Above a voice bar the menu opens 56 higher; a tap outside closes it and picks nothing.
    lifted = true;
    ASSERT_TRUE(open());
    card = cardOf(shown(QStringLiteral("attach-menu-items")));
    EXPECT_EQ(card->mapToGlobal(QPoint(0, card->height())).y(), dockTop - 56 - 8);
    QTest::mouseClick(shown(QStringLiteral("attach-menu")), Qt::LeftButton, {}, QPoint(300, 4));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("attach-menu")));
    EXPECT_FALSE(dock->attachMenuOpen());
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(palettes, 1);
}

TEST_F(VideoNotesTest, PhoneDockAttachMenuOfASafeHasNoColourAndAnUnknownColourAnEmptySwatch) {
    for (const bool vault : {true, false}) {
        composer::PhoneDockParams params;
        params.vault = vault;
        openDock(params, QRect(0, 600, 390, 100));
        QTest::mouseClick(find(QStringLiteral("composer-attach")), Qt::LeftButton);
        settle();
        ASSERT_TRUE(shown(QStringLiteral("attach-menu-file")));
        EXPECT_EQ(shown(QStringLiteral("attach-menu-color")) != nullptr, !vault);
        EXPECT_EQ(shown(QStringLiteral("attach-menu-divider")) != nullptr, !vault);
        EXPECT_EQ(shown(QStringLiteral("attach-menu-swatch-empty")) != nullptr, !vault);
        QTest::mouseClick(shown(QStringLiteral("attach-menu")), Qt::LeftButton, {}, QPoint(300, 4));
        settle();
    }
}

TEST_F(VideoNotesTest, PhoneDockKeepsATakeAsAPreviewWhenTheAppLeavesTheForeground) {
    auto* dock = openDock({}, QRect(0, 600, 390, 100));
    // The record row fades in over the dock's 200 ms transition.
    ui::setReducedMotion(false);
    rec().press(QStringLiteral("dm-1"), RecordKind::voice, true);
    settle();
    auto* row = find(QStringLiteral("voice-rec-row"));
    ASSERT_TRUE(row && row->isVisible());
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_LT(fade->opacity(), 0.5);
    // Meanwhile the input row fades out under it and takes no taps; the record circle starts where the
    // microphone was and moves to its place for the take.
    auto* idle = find(QStringLiteral("composer-idle"));
    ASSERT_TRUE(idle->isVisible());
    auto* idleFade = qobject_cast<QGraphicsOpacityEffect*>(idle->graphicsEffect());
    ASSERT_TRUE(idleFade);
    EXPECT_GT(idleFade->opacity(), 0.5);
    EXPECT_TRUE(idle->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The dock places (and fades) the circle's box.
    auto* circle = find(QStringLiteral("composer-rec-circle"));
    ASSERT_TRUE(circle && circle->isVisible());
    ASSERT_TRUE(find(QStringLiteral("voice-rec-circle"))->isVisible());
    const QRect startAt = circle->geometry();
    EXPECT_EQ(startAt.right() + 1, 390 - 8);
    EXPECT_EQ(startAt.bottom() + 1, dock->height() - 12);
    clock.advance(250ms);
    settle();
    EXPECT_DOUBLE_EQ(fade->opacity(), 1.0);
    EXPECT_FALSE(idle->isVisible());
    EXPECT_FALSE(idle->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(circle->geometry().right() + 1, 390 - 16);
    EXPECT_EQ(circle->geometry().bottom() + 1, dock->height() - (12 - 8));
    ui::setReducedMotion(true);
    // Inactive alone keeps a voice note running; hidden turns it into a preview.
    wait(1500);
    ASSERT_EQ(now().phase, VoiceRecordPhase::holding);
    dock->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    EXPECT_EQ(now().phase, VoiceRecordPhase::holding);
    storage->probe = 1500ms;
    dock->applicationStateChanged(Qt::ApplicationHidden);
    wait(200);
    EXPECT_EQ(now().phase, VoiceRecordPhase::preview);
    rec().discard();
    settle();
    // A video note stops already when the app is inactive.
    ASSERT_TRUE(lockedVideoTake());
    dock->applicationStateChanged(Qt::ApplicationInactive);
    wait(200);
    EXPECT_EQ(now().phase, VoiceRecordPhase::preview);
    rec().discard();
    settle();
    // Coming back clears a camera refusal of this conversation once the camera may be used.
    container->read(camDeniedProvider.notifier()).set(QStringLiteral("dm-1"));
    dock->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_FALSE(container->read(camDeniedProvider));
}

TEST_F(VideoNotesTest, PhoneDockHintsATooShortTakeAndAsksAboutATakeOfAnotherChat) {
    composer::PhoneDockParams params;
    composer::PhoneComposerDock* dock = nullptr;
    // Above a voice bar the hint sits 56 higher.
    for (const bool lifted : {false, true}) {
        SCOPED_TRACE(lifted ? "lifted" : "plain");
        params.lifted = [lifted] { return lifted; };
        dock = openDock(params, QRect(0, 600, 390, 100));
        // The stored mode of an earlier test does not count here.
        container->read(recordModeProvider.notifier()).set(RecordKind::voice);
        settle();
        auto* mic = find(QStringLiteral("composer-mic"));
        ASSERT_TRUE(mic && mic->isVisible());
        // Held past the mode tap but released before a second: too short, told by the hint over the
        // microphone.
        QTest::mousePress(dock, Qt::LeftButton, {}, mic->geometry().center());
        wait(400);
        QTest::mouseRelease(dock, Qt::LeftButton, {}, mic->geometry().center());
        wait(200);
        EXPECT_EQ(now().phase, VoiceRecordPhase::idle);
        EXPECT_TRUE(sent.empty());
        auto* hint = find(QStringLiteral("composer-mic-hint"));
        ASSERT_TRUE(hint->isVisible());
        EXPECT_EQ(textOf(QStringLiteral("composer-mic-hint-title")),
                  QStringLiteral("Hold to record a voice message"));
        EXPECT_EQ(hint->geometry().bottom() + 1, 600 - 8 - (lifted ? 56 : 0));
        EXPECT_EQ(hint->geometry().right() + 1, 390 - 8);
    }
    delete dock;
    settle();
    // A take of another chat: the dock of this one asks on a sheet; deleting drops that take.
    rec().press(QStringLiteral("dm-2"), RecordKind::voice, true);
    rec().lock();
    wait(1500);
    openDock({}, QRect(0, 600, 390, 100));
    settle();
    auto* drop = find(QStringLiteral("voice-rec-discard-drop"));
    ASSERT_TRUE(drop && drop->isVisible());
    EXPECT_TRUE(find(QStringLiteral("voice-rec-discard-sheet")));
    QTest::mouseClick(drop, Qt::LeftButton);
    settle();
    EXPECT_EQ(now().phase, VoiceRecordPhase::idle);
}

TEST_F(VideoNotesTest, HidingTheWindowStopsAVideoNoteButNotAVoiceNote) {
    auto& visibility = container->read(platform::windowVisibilityProvider.notifier());
    rec().press(QStringLiteral("dm-1"), RecordKind::voice, true);
    wait(1500);
    visibility.apply(QStringLiteral("minimize"));
    settle();
    EXPECT_EQ(now().phase, VoiceRecordPhase::holding);
    visibility.apply(QStringLiteral("restore"));
    rec().discard();
    settle();
    ASSERT_TRUE(lockedVideoTake());
    storage->probe = 1500ms;
    visibility.apply(QStringLiteral("hide"));
    wait(200);
    EXPECT_EQ(now().phase, VoiceRecordPhase::preview);
    visibility.apply(QStringLiteral("show"));
    rec().discard();
    settle();
}

TEST_F(VideoNotesTest, PhoneStageAndPreviewRowOfAVideoNote) {
    window = std::make_unique<test::ReviewGround>();
    window->resize(390, 700);
    ui::installEnv(window.get()).setContainer(container.get());
    translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    ui::envOf(window.get()).setTranslator(&translator);
    auto* stage = new VideoNoteRecordStage(window.get(), QStringLiteral("dm-1"), 148);
    stage->setGeometry(0, 0, 390, 560);
    auto* preview = new PhoneVideoNotePreviewRow(window.get(), 12);
    preview->setGeometry(0, 620, 390, 64);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // An unconfirmed hold already shows the phone stage; its switch button waits for a capture.
    rec().press(QStringLiteral("dm-1"), RecordKind::video, false);
    settle();
    EXPECT_TRUE(stage->isVisible());
    EXPECT_EQ(find(QStringLiteral("video-rec-ring"))->geometry(), QRect(47, 140, 296, 296));
    rec().lock();
    wait(1500);
    EXPECT_TRUE(find(QStringLiteral("video-rec-switch"))->isEnabled());
    review("phone_video_stage");
    storage->probe = 1500ms;
    rec().stop();
    wait(200);
    ASSERT_EQ(now().phase, VoiceRecordPhase::preview);
    EXPECT_FALSE(find(QStringLiteral("video-rec-switch"))->isVisible());
    EXPECT_EQ(stage->progress(), 0.0);
    EXPECT_EQ(textOf(QStringLiteral("video-rec-plate-text")), QStringLiteral("Video message · 0:01"));
    rec().discard();
    settle();
    EXPECT_FALSE(stage->isVisible());
}

TEST(PhoneRecordGeometry, DragClampAndGrowingStrip) {
    EXPECT_EQ(clampRecordDrag({-120, 30}), QPointF(-80, 0));
    EXPECT_EQ(clampRecordDrag({-30, -100}), QPointF(-30, -80));
    std::vector<double> bars(20);
    for (int i = 0; i < 20; ++i) bars[std::size_t(i)] = i / 20.0;
    const auto last14 = growingBars(bars, 14, 0);
    ASSERT_EQ(last14.size(), 14u);
    EXPECT_DOUBLE_EQ(last14.front(), 6 / 20.0);
    EXPECT_EQ(growingBars(bars, std::nullopt, 41).size(), 10u);
    EXPECT_TRUE(growingBars(bars, std::nullopt, 3).empty());
}

TEST(VideoNoteCaptureGst, ATestPictureAndTheMicrophoneRecordAnMp4WithSound) {
    if (GstVideoNoteCapture::h264Encoder().isEmpty()) GTEST_SKIP() << "no H.264 encoder";
    if (!test::pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir dir;
    test::VirtualMicrophone mic(dir.path());
    ASSERT_TRUE(mic.start());
    ASSERT_TRUE(mic.feed(0.5));
    const QString path = dir.filePath(QStringLiteral("note.mp4"));
    auto capture = std::make_shared<GstVideoNoteCapture>(
        GstVideoNoteOptions{.camera = std::nullopt,
                            .microphone = VideoNoteDevice{QString(), QStringLiteral("default")},
                            .testSource = true});
    std::vector<double> levels;
    capture->onLevel([&](double l) { levels.push_back(l); });
    int frames = 0;
    const auto stopListening = capture->preview()->listen([&] { ++frames; });
    test::runTask(capture->start(path));
    EXPECT_EQ(capture->frameSize(), std::optional<QSize>(QSize(640, 480)));
    EXPECT_GE(capture->previewRevision(), 1);
    EXPECT_EQ(capture->recordsSound(), std::optional<bool>(true));
    ASSERT_TRUE(test::spinUntil([&] { return levels.size() >= 15; }, 20s)) << levels.size();
    test::runTask(capture->stop());
    capture->dispose();
    stopListening();
    EXPECT_GT(frames, 10);
    // The fed tone is heard: the levels are well above silence.
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.5);
    const auto length = probeMediaDuration(path);
    ASSERT_TRUE(length);
    EXPECT_GE(*length, 1000ms);
}

TEST(VideoNoteCaptureGst, WithoutACameraTheStartFailsWithNoDevice) {
    GstVideoNoteCapture capture(GstVideoNoteOptions{});
    QTemporaryDir dir;
    try {
        test::runTask(capture.start(dir.filePath(QStringLiteral("x.mp4"))));
        FAIL() << "started without a camera";
    } catch (const contracts::VoiceCaptureError& e) {
        EXPECT_EQ(e.kind(), VoiceCaptureFailure::noDevice);
    }
}

#include "video_notes_test.moc"
