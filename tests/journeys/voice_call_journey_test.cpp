// The voice channel's call screen: Anna opens Hangout, joins, sees her own tile, the bots' camera and their
// offered screen, mutes from the controls bar and leaves. Bob's screen is watched in place, in the pop-out
// window and back, as picture-in-picture while another channel is open, and full screen. The own camera is
// checked in the confirmation's live preview before it goes on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <algorithm>

#include "../runner/audio/pulse_daemon.h"
#include "core/platform/preferences.h"
#include "core/state/memory_pressure.h"
#include "features/calls/channel/call_controls_bar.h"
#include "features/calls/common/call_circle.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/common/voice_marks.h"
#include "features/calls/streams/stream_popout.h"
#include "features/preferences/settings_controller.h"
#include "features/shell/frame/app_shell_screen.h"
#include "features/shell/frame/desktop_shell_binding.h"
#include "features/voice/diagnostics/voice_diagnostics.h"
#include "features/voice/media/livekit_room.h"
#include "features/voice/media/livekit_transport.h"
#include "features/voice/presence/voice_affinity.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "journey_fixture.h"
#include "log_capture.h"
#include "review_support.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

class CallMedia;

namespace {

class VoiceCallJourney : public JourneyTest {
protected:
    // `media` started, then the app again, so that its voice engine reads it.
    void restartWithMedia(CallMedia& media);
    // Anna in Hangout.
    void enterHangout(QSize windowSize = {1400, 900}) {
        window()->resize(windowSize);
        signIn(kAnna);
        ASSERT_NO_FATAL_FAILURE(joinHangout());
    }
    // Anna in Hangout with Bob's (user 200) offered screen watched: it goes on the stage.
    void watchBobOnTheStage(QSize windowSize = {1400, 900}) {
        ASSERT_NO_FATAL_FAILURE(enterHangout(windowSize));
        ASSERT_TRUE(waitShown(QStringLiteral("voice-tile:200:streamPreview")));
        tap(QStringLiteral("watch-stream-center"));
        ASSERT_TRUE(waitShown(QStringLiteral("voice-stage")));
    }
    // The stage's stream into a window of its own. The bar ignores taps for a moment after its row changed
    // (the stream's slots just came): tap again.
    void popOutTheStage() {
        ASSERT_TRUE(spinUntil(
            [&] {
                if (!shown(QStringLiteral("stream-popout"))) tap(QStringLiteral("call-controls-popout"));
                return shown(QStringLiteral("stream-popout"));
            },
            std::chrono::seconds(20)));
    }
};

// Counts the paints of a widget and of everything inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// The part of a widget repainted, in its own coordinates: the union of its paints and of those of everything
// inside it.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* root) : root_(root) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            painted += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(root_, QPoint()));
        }
        return false;
    }

private:
    QWidget* root_;
};

}  // namespace

TEST_F(VoiceCallJourney, JoinHangoutMuteAndLeave) {
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:236")));
    tap(QStringLiteral("channel-row:236"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-call-view")));
    // The demo bots sit in Hangout: user 200 plays the sine and offers its screen (a stream preview until
    // watched), user 201 sends its camera.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-tile:200:streamPreview")))
        << shownKeys(QStringLiteral("voice-tile:")).join(u',').toStdString();
    EXPECT_TRUE(waitShown(QStringLiteral("voice-tile:201:video")));
    if (!shown(QStringLiteral("call-controls-mute"))) {
        ASSERT_TRUE(waitShown(QStringLiteral("voice-join-bar-button")));
        tap(QStringLiteral("voice-join-bar-button"));
    }
    ASSERT_TRUE(waitShown(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-tile:") + QString::fromLatin1(kAnna.userId) +
                          QStringLiteral(":avatar")));
    EXPECT_TRUE(shown(QStringLiteral("voice-tile:200:streamPreview")));
    // The bar's screen slot holds its pill.
    EXPECT_TRUE(waitShown(QStringLiteral("call-controls-screen-pill")));
    EXPECT_TRUE(find(QStringLiteral("call-controls-screen"))
                    ->isAncestorOf(find(QStringLiteral("call-controls-screen-pill"))));
    // In voice the sidebar's voice panel frames the user's own panel in its card.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-panel-user-card")));
    EXPECT_TRUE(
        find(QStringLiteral("voice-panel-user-card"))->isAncestorOf(find(QStringLiteral("user-panel"))));
    // The voice panel's screen button offers to go live through the picker; closing it shares nothing.
    tap(QStringLiteral("voice-panel-golive"));
    ASSERT_TRUE(waitShown(QStringLiteral("screen-share-picker")));
    ASSERT_TRUE(spinUntil(
        [&] {
            if (shown(QStringLiteral("screen-share-cancel"))) tap(QStringLiteral("screen-share-cancel"));
            return !shown(QStringLiteral("screen-share-picker"));
        },
        kShowWait));
    auto muteCircle = [&] { return findAs<calls::CallCircle>(QStringLiteral("call-controls-mute")); };
    const bool mutedBefore = muteCircle()->tone() == calls::CallCircleTone::danger;
    tap(QStringLiteral("call-controls-mute"));
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* c = muteCircle();
            return c && (c->tone() == calls::CallCircleTone::danger) != mutedBefore;
        },
        kShowWait));
    tap(QStringLiteral("call-controls-disconnect"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
    EXPECT_TRUE(waitGone(
        QStringLiteral("voice-tile:") + QString::fromLatin1(kAnna.userId) + QStringLiteral(":avatar"),
        std::chrono::seconds(20)));
    // Out of voice the user panel stands on its own again.
    EXPECT_TRUE(waitShown(QStringLiteral("user-panel")));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-panel-user-card")));
}

// Going from a text channel to Hangout's view repaints what changed, not the whole window: the server rail
// beside it is not painted again.
TEST_F(VoiceCallJourney, OpeningHangoutFromAChannelLeavesTheRailUnpainted) {
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    spinFor(std::chrono::milliseconds(800));
    QWidget* rail = find(QStringLiteral("server-rail"));
    ASSERT_TRUE(rail);
    PaintedRegion railPaints(rail);
    tap(QStringLiteral("channel-row:236"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-call-view")));
    EXPECT_TRUE(waitShown(QStringLiteral("voice-tile:201:video")));
    spinFor(std::chrono::milliseconds(500));
    // Only the servers' places may change (a voice mark); the rail's foot below them is not painted again.
    const QRect foot(0, rail->height() - 120, rail->width(), 120);
    const QRect painted = railPaints.painted.boundingRect();
    EXPECT_FALSE(railPaints.painted.intersects(foot))
        << "the rail was painted at " << painted.x() << "," << painted.y() << " " << painted.width() << "x"
        << painted.height() << " of its " << rail->width() << "x" << rail->height();
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("hangout-from-a-channel")));
    }
}

TEST_F(VoiceCallJourney, WatchesBobsScreenPoppedOutInPictureInPictureAndFullScreen) {
    // Bob offers his screen: watching puts it on the stage.
    ASSERT_NO_FATAL_FAILURE(watchBobOnTheStage());
    // The server hears who watches Bob's screen (it tells the room its viewers).
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& r : backend().query(QStringLiteral("/received?event=voice:stream:watch")))
            if (r.at("payload").value("targetUserId", "") == "200" &&
                r.at("payload").value("watching", false))
                return true;
        return false;
    }));

    // Pop out: a window of its own that joins with its own connection and shows Bob's screen.
    ASSERT_NO_FATAL_FAILURE(popOutTheStage());
    auto* popout = findAs<calls::StreamPopoutView>(QStringLiteral("stream-popout"));
    ASSERT_TRUE(popout);
    // Titled with his name in the server, as the sidebar shows him (his username: no nickname there).
    EXPECT_EQ(popout->window()->windowTitle(), QStringLiteral("bob"));
    EXPECT_TRUE(spinUntil([&] { return popout->connState() == calls::PopoutConnState::live; },
                          std::chrono::seconds(20)))
        << "pop-out state " << int(popout->connState());
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        popout->window()->grab().save(dir + QStringLiteral("/journey_stream_popout.png"));
    }
    // The pointer over the window shows its bar; pop in hides the window and keeps watching here.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(popout, &enter);
    tap(QStringLiteral("popout-pop-in"));
    EXPECT_TRUE(waitGone(QStringLiteral("stream-popout"), std::chrono::seconds(20)));
    EXPECT_TRUE(spinUntil([&] { return popout->connState() == calls::PopoutConnState::idle; },
                          std::chrono::seconds(20)));
    EXPECT_TRUE(shown(QStringLiteral("voice-stage")));

    // Out again: the same window comes back and connects anew; popped in once more, it drains again. A
    // tap the settling bar ignored is repeated, but not while a pop-out is on its way (a later pop-out
    // replaces the one still starting).
    QElapsedTimer sinceTap;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!shown(QStringLiteral("stream-popout")) &&
                (!sinceTap.isValid() || sinceTap.elapsed() > 3000)) {
                tap(QStringLiteral("call-controls-popout"));
                sinceTap.start();
            }
            return shown(QStringLiteral("stream-popout"));
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(findAs<calls::StreamPopoutView>(QStringLiteral("stream-popout")), popout) << "one window";
    EXPECT_TRUE(spinUntil([&] { return popout->connState() == calls::PopoutConnState::live; },
                          std::chrono::seconds(20)));
    QCoreApplication::sendEvent(popout, &enter);
    tap(QStringLiteral("popout-pop-in"));
    EXPECT_TRUE(waitGone(QStringLiteral("stream-popout"), std::chrono::seconds(20)));
    EXPECT_TRUE(spinUntil([&] { return popout->connState() == calls::PopoutConnState::idle; },
                          std::chrono::seconds(20)));

    // Another channel in the main area: the stream follows as picture-in-picture; a click leads back.
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("stream-pip")));
    // The name plate with its live pill is in the window's picture (it once stayed blank there).
    ASSERT_TRUE(waitShown(QStringLiteral("stream-pip-name")));
    settle();
    EXPECT_GT(livePixelsShown(window(), find(QStringLiteral("stream-pip-name"))), 100)
        << "the PiP's live pill is drawn";
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_stream_pip.png"));
    }
    tap(QStringLiteral("stream-pip"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-call-view")));
    EXPECT_TRUE(waitGone(QStringLiteral("stream-pip")));

    // Full screen over the whole window; Escape gives the window back.
    const Qt::WindowStates before = window()->windowState();
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!shown(QStringLiteral("stream-fullscreen"))) tap(QStringLiteral("call-controls-fullscreen"));
            return shown(QStringLiteral("stream-fullscreen"));
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(waitShown(QStringLiteral("fullscreen-stream-bar")));
    EXPECT_TRUE(window()->windowState() & Qt::WindowFullScreen);
    // Nothing of the window's chrome stays above the stream.
    EXPECT_TRUE(waitGone(QStringLiteral("titlebar:drag")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_stream_fullscreen.png"));
    }
    QTest::keyClick(find(QStringLiteral("stream-fullscreen")), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(waitGone(QStringLiteral("stream-fullscreen")));
    EXPECT_EQ(window()->windowState(), before);
    EXPECT_TRUE(waitShown(QStringLiteral("titlebar:drag")));
    EXPECT_TRUE(shown(QStringLiteral("voice-stage")));

    tap(QStringLiteral("call-controls-disconnect"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
}

// At the narrowest window, watching Bob's screen, the controls bar holds every control inside itself (a
// row wider than the bar is scaled down, never cut).
TEST_F(VoiceCallJourney, AtTheNarrowestWindowTheControlsStayInsideTheBar) {
    withoutNotice();
    ASSERT_NO_FATAL_FAILURE(watchBobOnTheStage({940, 580}));
    ASSERT_TRUE(waitShown(QStringLiteral("call-controls-fullscreen")));
    settle();
    QWidget* bar = find(QStringLiteral("call-controls"));
    ASSERT_TRUE(bar);
    const QRect barRect(bar->mapTo(window(), QPoint()), bar->size());
    int slots = 0;
    for (QWidget* w : bar->findChildren<QWidget*>()) {
        if (!w->objectName().startsWith(QStringLiteral("call-controls-")) || !w->isVisibleTo(window()))
            continue;
        ++slots;
        const QRect r(w->mapTo(window(), QPoint()), w->size());
        EXPECT_TRUE(barRect.contains(r))
            << w->objectName().toStdString() << " at " << r.x() << "+" << r.width() << " outside the bar "
            << barRect.x() << "+" << barRect.width();
    }
    EXPECT_GE(slots, 5);
    // Here the row of a watched stream is wider than the bar: it is scaled down.
    EXPECT_LT(findAs<calls::CallControlsBar>(QStringLiteral("call-controls"))->rowScale(), 1.0);
    tap(QStringLiteral("call-controls-disconnect"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
}

// A call that rings while the settings are open stands above them: its accept button is what a click there
// reaches, and declining leaves the settings as they were.
TEST_F(VoiceCallJourney, AnIncomingCallStandsAboveTheOpenSettings) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("open-settings")));
    tap(QStringLiteral("open-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-route")));
    Json from = {{"userId", kBoris.userId},     {"displayName", kBoris.displayName},
                 {"username", kBoris.username}, {"muted", false},
                 {"deafened", false},           {"streaming", false}};
    backend().control(QStringLiteral("/push"),
                      {{"event", "call:ring"},
                       {"data", {{"conversationId", "dm-anna-boris"}, {"from", from}, {"video", false}}}});
    ASSERT_TRUE(waitShown(QStringLiteral("call-accept")));
    settle();
    QWidget* accept = find(QStringLiteral("call-accept"));
    const QPoint at = accept->mapTo(window(), accept->rect().center());
    QWidget* hit = window()->childAt(at);
    EXPECT_TRUE(hit == accept || accept->isAncestorOf(hit))
        << "a click there reaches " << (hit ? hit->objectName().toStdString() : "nothing");
    tap(QStringLiteral("call-decline"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-accept")));
    EXPECT_TRUE(shown(QStringLiteral("settings-route")));
}

// The application goes away while in Hangout (no leave): started again, the sidebar offers the way back
// once, above the user panel, and reconnecting puts the user back in the channel.
TEST_F(VoiceCallJourney, AfterAStartInVoiceTheResumeCardLeadsBackToHangout) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_NO_FATAL_FAILURE(joinHangout());
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("voice-resume-card"), std::chrono::seconds(20)));
    EXPECT_TRUE(waitText(QStringLiteral("voice-resume-card"), QStringLiteral("Hangout")));
    int cards = 0;
    for (QWidget* card : window()->findChildren<QWidget*>(QStringLiteral("voice-resume-card")))
        if (card->isVisible()) ++cards;
    EXPECT_EQ(cards, 1) << "one offer, in the voice slot";
    EXPECT_TRUE(
        find(QStringLiteral("sidebar-voice-slot"))->isAncestorOf(find(QStringLiteral("voice-resume-card"))));
    tap(QStringLiteral("voice-resume-reconnect"));
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Hangout"),
                         std::chrono::seconds(20)));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-resume-card")));
}

// A call with its media for one journey: a sound server of its own and the candidates on the loopback
// only (as the run script has it), until it goes. The voice engine reads these when it is built: the app
// is started again after `start`.
class CallMedia {
public:
    CallMedia() : pulse_(folder_.path()) {}
    CallMedia(const CallMedia&) = delete;
    CallMedia& operator=(const CallMedia&) = delete;
    ~CallMedia() {
        qputenv("TALEMO_DISABLE_SOUND", "1");
        qunsetenv("TALEMO_MEDIA_LOOPBACK");
        qunsetenv("PULSE_SERVER");
    }
    bool start() {
        if (!pulse_.start()) return false;
        qputenv("PULSE_SERVER", pulse_.server().toUtf8());
        qputenv("TALEMO_DISABLE_SOUND", "0");
        qputenv("TALEMO_MEDIA_LOOPBACK", "1");
        return true;
    }

private:
    QTemporaryDir folder_;
    runner::Daemon pulse_;
};

// A widget of type W under `parent` (these views have no meta-object of their own to find them by).
template <class W>
W* shownChildOf(QWidget* parent) {
    if (!parent) return nullptr;
    for (QWidget* child : parent->findChildren<QWidget*>())
        if (auto* w = dynamic_cast<W*>(child); w && w->isVisible()) return w;
    return nullptr;
}

void VoiceCallJourney::restartWithMedia(CallMedia& media) {
    ASSERT_TRUE(media.start());
    quitApp();
    startApp();
}

// The scale that fits a picture of `picture` pixels inside `view` (at most 1, the whole picture).
double fitScale(const QWidget& view, QSize picture) {
    const QSizeF box = QSizeF(view.size()) * view.devicePixelRatioF();
    return std::min({1.0, box.width() / picture.width(), box.height() / picture.height()});
}

// With media: Bob's 1280x720 screen watched on the stage comes at about the size the stage shows it at,
// and at the size of the screen (the whole picture on one as large) once in full screen.
TEST_F(VoiceCallJourney, BobsScreenComesAtTheSizeItIsShownAt) {
    CallMedia media;
    ASSERT_NO_FATAL_FAILURE(restartWithMedia(media));
    ASSERT_NO_FATAL_FAILURE(watchBobOnTheStage());
    calls::AdaptiveVideoBox* stage = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            stage = shownChildOf<calls::AdaptiveVideoBox>(find(QStringLiteral("voice-stage")));
            return stage && stage->source() && stage->source()->frameCount() > 0;
        },
        std::chrono::seconds(20)))
        << "Bob's screen on the stage";
    const std::shared_ptr<voice::VideoFrameSource> screen = stage->source();
    // While the call shows video, memory is short: the chat's decoded pictures out of sight go.
    EXPECT_TRUE(state::MemoryPressure::high());
    const QSize whole(1280, 720);
    const double onStage = fitScale(*stage, whole);
    ASSERT_LT(onStage, 1.0) << "the stage is smaller than the picture";
    EXPECT_TRUE(spinUntil(
        [&] {
            const int width = screen->frameSize().width();
            return width >= whole.width() * onStage && width <= whole.width() * onStage * 1.6 + 2;
        },
        std::chrono::seconds(10)))
        << "on the stage " << screen->frameSize().width() << "x" << screen->frameSize().height()
        << " for a fit of " << onStage;
    EXPECT_NEAR(double(screen->frameSize().width()) / screen->frameSize().height(), 16.0 / 9, 0.05);

    ASSERT_TRUE(spinUntil(
        [&] {
            if (!shown(QStringLiteral("stream-fullscreen"))) tap(QStringLiteral("call-controls-fullscreen"));
            return shown(QStringLiteral("stream-fullscreen"));
        },
        std::chrono::seconds(20)));
    auto* full = shownChildOf<calls::StreamVideo>(find(QStringLiteral("stream-fullscreen")));
    ASSERT_TRUE(full);
    const double inFull = fitScale(*full, whole);
    EXPECT_GT(inFull, onStage);
    EXPECT_TRUE(spinUntil(
        [&] {
            const QSize s = screen->frameSize();
            return inFull >= 1.0 ? s == whole : s.width() >= whole.width() * inFull;
        },
        std::chrono::seconds(10)))
        << "in full screen " << screen->frameSize().width() << "x" << screen->frameSize().height()
        << " for a fit of " << inFull;
    QTest::keyClick(find(QStringLiteral("stream-fullscreen")), Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("stream-fullscreen")));
    tap(QStringLiteral("call-controls-disconnect"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
    EXPECT_TRUE(spinUntil([] { return !state::MemoryPressure::high(); }, std::chrono::seconds(20)))
        << "out of the call memory is no longer short";
}

// With media, on a sound server of the journey's own: in Hangout the bot's tone is decoded at its level and
// the camera bot's pictures are decoded, and the diagnostics read what the room sends and receives: the
// incoming audio stream, the rates both ways, the loss, the codec and the microphone's level.
TEST_F(VoiceCallJourney, TheDiagnosticsOfHangoutShowWhatTheRoomSendsAndReceives) {
    CallMedia media;
    ASSERT_NO_FATAL_FAILURE(restartWithMedia(media));
    ASSERT_NO_FATAL_FAILURE(enterHangout());
    state::ProviderContainer* graph = ui::envOf(window()).container();
    // Anna talks with push-to-talk held (her settings' mode; the key itself is the host's global hook,
    // which this process has not): what her microphone hears is sent.
    graph->read(voice::voiceControllerProvider.notifier()).setPttPressed(true);
    const auto room = [&]() -> voice::media::LiveKitRoom* {
        auto* transport = dynamic_cast<voice::media::LiveKitTransport*>(
            graph->read(voice::voiceEngineProvider.notifier()).transport());
        return transport ? transport->room() : nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return room() && room()->media(); }, kShowWait)) << "a room with media";
    // The tone (bob, user 200) is heard: its decoded level stands far above silence.
    double loudest = -200;
    EXPECT_TRUE(spinUntil(
        [&] {
            for (const auto& p : room()->remoteParticipants())
                for (const auto& t : p.tracks)
                    if (t.kind == voice::media::TrackKind::audio)
                        loudest = std::max(loudest, room()->trackLevelDb(t.sid).value_or(-200));
            return loudest > -40;
        },
        kShowWait))
        << "the loudest received track: " << loudest << " dBFS";
    // Carol's camera (user 201) is decoded picture by picture.
    quint64 pictures = 0;
    EXPECT_TRUE(spinUntil(
        [&] {
            for (const auto& p : room()->remoteParticipants())
                for (const auto& t : p.tracks)
                    if (t.kind == voice::media::TrackKind::video && room()->media()->hasRemoteVideo(t.sid))
                        pictures = std::max(pictures, room()->remoteVideo(t.sid)->frameCount());
            return pictures > 10;
        },
        kShowWait))
        << "decoded pictures: " << pictures;

    tap(QStringLiteral("voice-header-more"));
    tapMenu(QStringLiteral("voice-menu:diagnostics"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-diagnostics-screen")));
    // Anna's microphone is the sound server's 440 Hz tone: it is sent at the rate of speech, far above the
    // next to nothing a silent microphone sends.
    constexpr double kToneKbps = 16;
    contracts::VoiceDiagSample seen;
    EXPECT_TRUE(spinUntil(
        [&] {
            seen = graph->read(voice::voiceDiagnosticsProvider).sample;
            return seen.inboundStreams >= 1 && seen.recvKbps.value_or(0) > 1 &&
                   seen.sendKbps.value_or(0) > kToneKbps && seen.recvLossPct.has_value() &&
                   seen.codec.has_value() && seen.audioLevel.has_value() && seen.rttMs.has_value();
        },
        std::chrono::seconds(30)))
        << "incoming " << seen.inboundStreams << ", receiving " << seen.recvKbps.value_or(-1) << ", sending "
        << seen.sendKbps.value_or(-1) << ", loss " << seen.recvLossPct.value_or(-1) << "/"
        << seen.sendLossPct.value_or(-1) << ", codec "
        << seen.codec.value_or(QStringLiteral("-")).toStdString() << ", level "
        << seen.audioLevel.value_or(-1) << ", round trip " << seen.rttMs.value_or(-1);
    // The panel shows them.
    const auto value = [&](const QString& key) {
        if (auto* box = findAs<ui::TextBox>(key)) return box->text();
        if (auto* label = findAs<QLabel>(key)) return label->text();
        return QStringLiteral("(none)");
    };
    EXPECT_TRUE(waitShown(QStringLiteral("voice-diag-value:down")));
    EXPECT_TRUE(spinUntil([&] { return value(QStringLiteral("voice-diag-value:down")).contains(u"bit/s"); }))
        << value(QStringLiteral("voice-diag-value:down")).toStdString();
    EXPECT_NE(value(QStringLiteral("voice-diag-value:lossDown")), QStringLiteral("\u2014"));
    // The rate as the panel writes it ("64 kbit/s", "1.2 Mbit/s"), in kbit/s; 0 when it shows none.
    const auto shownKbps = [&](const QString& key) {
        const QStringList parts = value(key).split(u' ');
        if (parts.size() != 2) return 0.0;
        const double number = QLocale::c().toDouble(QString(parts[0]).replace(u',', u'.'));
        return parts[1] == u"Mbit/s" ? number * 1000 : parts[1] == u"kbit/s" ? number : 0.0;
    };
    EXPECT_TRUE(spinUntil([&] { return shownKbps(QStringLiteral("voice-diag-value:up")) > kToneKbps; }))
        << "sending " << value(QStringLiteral("voice-diag-value:up")).toStdString();
    EXPECT_EQ(value(QStringLiteral("voice-diag-row:codec:value")), QStringLiteral("Opus 48 kHz"));
    EXPECT_NE(value(QStringLiteral("voice-diag-row:micLevel:value")), QStringLiteral("\u2014"));
    EXPECT_NE(value(QStringLiteral("voice-diag-row:remoteTracks:value")), QStringLiteral("0"));
    quitApp();
}

// The affinity scores come from who sits where in the demo world: Hangout, where Bob and Carol (both
// Anna's friends) are, draws her; the stage's strangers draw her less.
TEST_F(VoiceCallJourney, TheAffinityScoresFollowWhoSitsInTheChannels) {
    LogCapture logs;
    signIn(kAnna);
    state::ProviderContainer* graph = ui::envOf(window()).container();
    ASSERT_TRUE(spinUntil([&] { return logs.contains(QStringLiteral("voice.affinity loaded")); }, kShowWait));
    const auto hangout = [&] {
        return graph->read(voice::voiceAffinityControllerProvider).channel(QStringLiteral("236"));
    };
    EXPECT_TRUE(spinUntil([&] { return hangout() >= 4; })) << "Hangout scores " << hangout();
    EXPECT_FALSE(logs.contains(QStringLiteral("voice.affinity loaded servers=0")));
}

// A bound leave key leaves the channel, as the voice panel's leave does.
TEST_F(VoiceCallJourney, TheLeaveHotkeyLeavesHangout) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_NO_FATAL_FAILURE(joinHangout());
    state::ProviderContainer* graph = ui::envOf(window()).container();
    graph->read(preferences::settingsControllerProvider.notifier()).setLeaveKey(QStringLiteral("Ctrl+KeyL"));
    shell::AppShellScreen* screen = nullptr;
    for (QWidget* w : window()->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<shell::AppShellScreen*>(w)) screen = found;
    ASSERT_TRUE(screen);
    const auto key = [screen](const char* code, bool down) {
        screen->handleGlobalKeyboard({.code = 0, .down = down, .webCode = QString::fromLatin1(code)});
    };
    key("ControlLeft", true);
    key("KeyL", true);
    key("KeyL", false);
    key("ControlLeft", false);
    EXPECT_TRUE(spinUntil([&] { return !graph->read(voice::voiceControllerProvider).active; }));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute")));
}

// Closing the window (here without a tray, so the close quits) keeps the channel to resume at the next
// start; a quit chosen from the tray's menu forgets it.
TEST_F(VoiceCallJourney, AQuitByClosingKeepsTheChannelToResumeAndTheMenusQuitForgetsIt) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_NO_FATAL_FAILURE(joinHangout());
    {
        LogCapture logs;
        window()->close();
        ASSERT_TRUE(spinUntil([&] { return logs.contains(QStringLiteral("desktopShell.shutdown.done")); },
                              std::chrono::seconds(20)));
        EXPECT_TRUE(logs.contains(QStringLiteral("voiceResume.frozen")));
        EXPECT_FALSE(logs.contains(QStringLiteral("voiceResume.cleared")));
    }
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("voice-resume-card"), std::chrono::seconds(20)));
    tap(QStringLiteral("voice-resume-reconnect"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-panel-headline"), std::chrono::seconds(20)));
    ASSERT_TRUE(spinUntil([&] {
        return ui::envOf(window()).container()->read(voice::voiceControllerProvider).phase ==
               voice::VoiceSessionPhase::joined;
    }));
    {
        LogCapture logs;
        shell::DesktopShellBinding* binding = nullptr;
        for (QObject* o : window()->findChildren<QObject*>())
            if (auto* found = dynamic_cast<shell::DesktopShellBinding*>(o)) binding = found;
        ASSERT_TRUE(binding);
        binding->runMenuAction(QStringLiteral("quit"));
        ASSERT_TRUE(spinUntil([&] { return logs.contains(QStringLiteral("desktopShell.shutdown.done")); },
                              std::chrono::seconds(20)));
        EXPECT_TRUE(logs.contains(QStringLiteral("voiceResume.cleared reason=quit")));
    }
    EXPECT_FALSE(platform::Preferences::instance().text(QStringLiteral("talemo_voice_resume")))
        << "nothing is left to offer";
}

// The chats list's NOW block joins the friends' channel, as the friends' column does (its button did
// nothing); the voice panel then leads to the channel's view.
TEST_F(VoiceCallJourney, TheChatsListsNowBlockJoinsHangout) {
    window()->resize(1400, 900);
    signIn(kAnna);
    // Beside a chat (the friends' home shows its own column instead).
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-bob")));
    tap(QStringLiteral("home-row:dm-anna-bob"));
    ASSERT_TRUE(waitShown(QStringLiteral("now-block-join:236")));
    tap(QStringLiteral("now-block-join:236"));
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Hangout"),
                         std::chrono::seconds(20)));
    // The view follows the join into Workshop (from the home it stayed there).
    EXPECT_TRUE(waitShown(QStringLiteral("voice-call-view")));
    // Back home, the panel's channel name opens Workshop and its voice channel again (it did nothing).
    tap(QStringLiteral("rail-coin"));
    ASSERT_TRUE(waitGone(QStringLiteral("voice-call-view")));
    tap(QStringLiteral("voice-panel-path"));
    EXPECT_TRUE(waitShown(QStringLiteral("voice-call-view")));
    EXPECT_TRUE(waitShown(QStringLiteral("channel-row:236")));
    tap(QStringLiteral("voice-panel-leave"));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-panel-headline"), std::chrono::seconds(20)));
}

// The "Rooms" entry of Workshop opens a temporary room of Anna's own and puts her in it; clicking the
// entry again while she is there brings back the same room, with no second one.
TEST_F(VoiceCallJourney, TheRoomsEntryOpensARoomOfOnesOwn) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:237")));
    const QStringList before = shownKeys(QStringLiteral("channel-row:"));
    tap(QStringLiteral("channel-row:237"));
    ASSERT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("demo.anna's room"),
                         std::chrono::seconds(20)));
    QStringList added;
    ASSERT_TRUE(spinUntil(
        [&] {
            added.clear();
            for (const QString& key : shownKeys(QStringLiteral("channel-row:")))
                if (!before.contains(key)) added << key;
            return added.size() == 1;
        },
        kShowWait))
        << shownKeys(QStringLiteral("channel-row:")).join(u',').toStdString();
    tap(QStringLiteral("channel-row:237"));
    settle();
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("demo.anna's room")));
    int rooms = 0;
    for (const QString& key : shownKeys(QStringLiteral("channel-row:")))
        if (!before.contains(key)) ++rooms;
    EXPECT_EQ(rooms, 1);
    tap(QStringLiteral("voice-panel-leave"));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-panel-headline"), std::chrono::seconds(20)));
}

// The camera button asks first, showing the camera's live picture (here the test picture, listed as the
// camera); confirming puts the own camera tile into the grid, and the button turns it off without asking.
TEST_F(VoiceCallJourney, TheCameraIsCheckedInALivePreviewBeforeItGoesOn) {
    qputenv("TALEMO_VIDEO_TEST_SOURCE", "1");
    quitApp();  // the device list is read at start: with the test picture it lists a camera
    startApp();
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_NO_FATAL_FAILURE(joinHangout());
    const QString ownCamera =
        QStringLiteral("voice-tile:") + QString::fromLatin1(kAnna.userId) + QStringLiteral(":video");
    ASSERT_TRUE(waitShown(QStringLiteral("call-controls-camera")));
    tap(QStringLiteral("call-controls-camera"));
    ASSERT_TRUE(waitShown(QStringLiteral("camera-confirm")));
    ASSERT_TRUE(waitShown(QStringLiteral("camera-preview-video"), std::chrono::seconds(15)))
        << "no live preview in the confirmation";
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            auto* video = findAs<calls::AdaptiveVideoBox>(QStringLiteral("camera-preview-video"));
            return video && video->hasPicture();
        },
        std::chrono::seconds(15)))
        << "the preview shows no picture";
    EXPECT_FALSE(shown(ownCamera)) << "the camera went on before it was confirmed";
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window()->grab().save(dir + QStringLiteral("/journey_camera_confirm.png"));
    tap(QStringLiteral("camera-confirm-on"));
    EXPECT_TRUE(waitGone(QStringLiteral("camera-confirm")));
    EXPECT_TRUE(waitShown(ownCamera, std::chrono::seconds(20))) << "the own camera tile did not come";
    tap(QStringLiteral("call-controls-camera"));
    EXPECT_TRUE(waitGone(ownCamera, std::chrono::seconds(20)));
    EXPECT_FALSE(shown(QStringLiteral("camera-confirm"))) << "turning off asks nothing";
    tap(QStringLiteral("call-controls-disconnect"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
    qunsetenv("TALEMO_VIDEO_TEST_SOURCE");
}

// Popped out and back in, the pointer rests on the stage: its plates fade in over a live chip whose dot
// blinks under an effect of its own. Every paint succeeds, and once the pointer leaves the plates fade out
// and stop painting.
TEST_F(VoiceCallJourney, TheStagesPlatesPaintOverTheBlinkingLiveDotAfterAPopIn) {
    ASSERT_NO_FATAL_FAILURE(watchBobOnTheStage());
    LogCapture logs;
    ASSERT_NO_FATAL_FAILURE(popOutTheStage());
    hover(QStringLiteral("tile-pop-in"));
    tap(QStringLiteral("tile-pop-in"));
    ASSERT_TRUE(waitGone(QStringLiteral("stream-popout"), std::chrono::seconds(20)));
    ASSERT_TRUE(waitGone(QStringLiteral("tile-popped-out")));

    // Over the stage: the plates come, the pointer stays.
    hover(QStringLiteral("call-controls-popout"));
    hover(QStringLiteral("voice-stage"));
    ASSERT_TRUE(waitShown(QStringLiteral("stage-who")));
    QWidget* who = find(QStringLiteral("stage-who"));
    PaintCounter paints(who);
    spinFor(std::chrono::seconds(2));
    const QStringList failed = logs.matching(QStringLiteral("Painter"));
    EXPECT_TRUE(failed.isEmpty()) << failed.size()
                                  << " paint failures, first: " << failed.value(0).toStdString();
    EXPECT_TRUE(livePixelsShown(window(), who) > 20) << "the plate is drawn";

    // The pointer goes: the plates fade out, hide and nothing of them paints any more.
    hover(QStringLiteral("call-controls-mute"));
    EXPECT_TRUE(spinUntil([&] { return !who->isVisible(); }, std::chrono::seconds(2)));
    paints.count = 0;
    spinFor(std::chrono::seconds(1));
    EXPECT_EQ(paints.count, 0) << "the hidden plate still paints";
}
