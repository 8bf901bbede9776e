// Picture-in-picture and the full-screen overlay over a voice state the tests set.

#include <gtest/gtest.h>

#include <QEnterEvent>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QSlider>
#include <QTest>

#include "call_streams_fixture.h"
#include "core/json/json_fwd.h"
#include "features/calls/streams/stream_fullscreen_overlay.h"
#include "features/calls/streams/stream_pip.h"
#include "features/view/view_controller.h"
#include "open_server.h"
#include "review_support.h"

#include <nlohmann/json.hpp>

namespace talemo::calls {
namespace {

using testing::CallStreamsTest;
using testing::StillVoice;

contracts::VoiceParticipant streamer(const QString& id, bool streaming = true) {
    contracts::VoiceParticipant p;
    p.userId = id;
    p.displayName = QStringLiteral("Person ") + id;
    p.username = id;
    p.streaming = streaming;
    return p;
}

voice::VoiceUiState inHangout(std::vector<contracts::VoiceParticipant> people) {
    voice::VoiceUiState s;
    s.active =
        voice::ActiveVoiceChannel{QStringLiteral("c1"), QStringLiteral("Hangout"), QStringLiteral("srv")};
    s.phase = voice::VoiceSessionPhase::joined;
    s.presence.byChannel = voice::RosterMap().with(QStringLiteral("c1"), std::move(people));
    return s;
}

TEST(StreamPipTargetTest, PicksTheFocusedWatchedStreamThenTheFirstThenAnEndedOne) {
    view::ViewState elsewhere;
    elsewhere.view = view::AppView::homeFriends;
    view::ViewState onChannel;
    onChannel.view = view::AppView::server;
    onChannel.serverId = QStringLiteral("srv");
    onChannel.channelId = QStringLiteral("c1");
    struct Case {
        const char* name;
        std::function<void(voice::VoiceUiState&)> edit;
        const view::ViewState* view;
        std::optional<QString> user;
        bool ended;
    };
    const std::vector<Case> cases = {
        {"first watched in presence order",
         [](auto& s) {
             s.presence.watchedStreamUserIds = {"u3", "u2"};
         },
         &elsewhere, "u2", false},
        {"focused wins",
         [](auto& s) {
             s.presence.watchedStreamUserIds = {"u3", "u2"};
             s.focusedStreamUserId = "u3";
         },
         &elsewhere, "u3", false},
        {"watched beats ended",
         [](auto& s) {
             s.presence.watchedStreamUserIds = {"u3"};
             s.presence.endedStreamUserIds = {"u4"};
         },
         &elsewhere, "u3", false},
        {"ended when nothing is watched", [](auto& s) { s.presence.endedStreamUserIds = {"u4"}; }, &elsewhere,
         "u4", true},
        {"the channel is on screen", [](auto& s) { s.presence.watchedStreamUserIds = {"u2"}; }, &onChannel,
         std::nullopt, false},
        {"full screen",
         [](auto& s) {
             s.presence.watchedStreamUserIds = {"u2"};
             s.fullscreenStreamUserId = "u2";
         },
         &elsewhere, std::nullopt, false},
        {"popped out, even with another watched",
         [](auto& s) {
             s.presence.watchedStreamUserIds = {"u2", "u3"};
             s.poppedOutStreamUserId = "u2";
         },
         &elsewhere, std::nullopt, false},
        {"a direct call",
         [](auto& s) {
             s.presence.watchedStreamUserIds = {"u2"};
             s.active->kind = voice::VoiceSurfaceKind::call;
         },
         &elsewhere, std::nullopt, false},
        {"still joining",
         [](auto& s) {
             s.presence.watchedStreamUserIds = {"u2"};
             s.phase = voice::VoiceSessionPhase::joining;
         },
         &elsewhere, std::nullopt, false},
    };
    for (const Case& c : cases) {
        voice::VoiceUiState s = inHangout({streamer("u2"), streamer("u3"), streamer("u4", false)});
        c.edit(s);
        const auto target = streamPipTarget(s, *c.view);
        ASSERT_EQ(target.has_value(), c.user.has_value()) << c.name;
        if (!target) continue;
        EXPECT_EQ(target->participant.userId, *c.user) << c.name;
        EXPECT_EQ(target->ended, c.ended) << c.name;
    }
}

TEST(StreamPipTargetTest, CardSizeCornersClampAndSnap) {
    EXPECT_EQ(streamPipCardSize(640), QSize(320, 180));
    EXPECT_EQ(streamPipCardSize(639), QSize(240, 135));
    const QRectF area(0, 0, 1000, 700);
    const QSizeF card(320, 180);
    EXPECT_EQ(streamPipCornerOffset(area, card, {1, 1}), QPointF(1000 - 320 - 16, 700 - 180 - 76));
    EXPECT_EQ(streamPipCornerOffset(area, card, {-1, -1}), QPointF(16, 64));
    // Released with its centre exactly at the area's centre: bottom right.
    EXPECT_EQ(streamPipSnap(area, card, QPointF(500 - 160, 350 - 90)), (StreamPipCornerValue{1, 1}));
    EXPECT_EQ(streamPipSnap(area, card, QPointF(0, 0)), (StreamPipCornerValue{-1, -1}));
    // An area narrower than the card keeps it at the left edge.
    EXPECT_EQ(streamPipClamp(QRectF(10, 0, 200, 700), QSizeF(240, 135), QPointF(500, 20)).x(), 10);
}

// The direct call counts from the answer: while the other side still rings, the caller's own seat in the
// call is not a connected call yet.
TEST(DmCallConnectedTest, TheCallConnectsWhenTheRingEndsNotWhenTheCallerSits) {
    voice::VoiceUiState s;
    s.active = voice::ActiveVoiceChannel{QStringLiteral("dm-1"), QStringLiteral("Bob"), std::nullopt,
                                         voice::VoiceSurfaceKind::call};
    s.phase = voice::VoiceSessionPhase::joined;
    s.outgoingRing = voice::OutgoingRingState::ringing;
    EXPECT_EQ(voice::connectedCallId(s), std::nullopt);
    s.outgoingRing.reset();
    EXPECT_EQ(voice::connectedCallId(s), QStringLiteral("dm-1"));
    s.phase = voice::VoiceSessionPhase::joining;
    EXPECT_EQ(voice::connectedCallId(s), std::nullopt);
}

class StreamViewsTest : public CallStreamsTest {
protected:
    StillVoice& voice() {
        return static_cast<StillVoice&>(container->read(voice::voiceControllerProvider.notifier()));
    }
};

TEST_F(StreamViewsTest, ThePipShowsTheWatchedStreamAndAClosedEndedNoticeStaysAway) {
    auto* host = new StreamPipHost(*container, window.get());
    host->setGeometry(0, 0, 1000, 760);
    host->show();
    settle();
    EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents)) << "no card: presses go through";
    EXPECT_FALSE(find(QStringLiteral("stream-pip"))->isVisible());

    auto s = inHangout({streamer("u2")});
    s.presence.watchedStreamUserIds = {"u2"};
    voice().put(s);
    settle();
    QWidget* card = find(QStringLiteral("stream-pip"));
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_FALSE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(card->size(), QSize(320, 180));
    EXPECT_EQ(card->pos(), QPoint(1000 - 320 - 16, 760 - 180 - 76)) << "bottom right at start";
    EXPECT_EQ(find(QStringLiteral("stream-pip-name"))->accessibleName(), QStringLiteral("Person u2"));
    // The shell lays the host out again: the window's picture still shows the name plate with its live
    // pill at the card's bottom left.
    host->setGeometry(0, 0, 1200, 800);
    settle();
    QWidget* plate = find(QStringLiteral("stream-pip-name"));
    ASSERT_TRUE(plate && plate->isVisible());
    EXPECT_EQ(plate->geometry(), QRect(8, 180 - 8 - 24, 320 - 16, 24));
    EXPECT_GT(test::livePixelsShown(window.get(), plate), 100)
        << "the live pill is drawn in the window's picture";
    // The pointer over the card brings its corner buttons; away from it they go and take no clicks.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    settle();
    EXPECT_FALSE(find(QStringLiteral("stream-pip-back"))->isVisible());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(card, &enter);
    settle();
    EXPECT_TRUE(find(QStringLiteral("stream-pip-back"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("stream-pip-stop"))->isVisible());
    QCoreApplication::sendEvent(card, &leave);
    settle();
    EXPECT_FALSE(find(QStringLiteral("stream-pip-back"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("stream-pip-stop"))->isVisible());
    // With motion the buttons fade in over 120 ms and stay (the first step of the fade once hid them).
    ui::setReducedMotion(false);
    QCoreApplication::sendEvent(card, &enter);
    for (int ms = 0; ms < 200; ms += 20) {
        clock.advance(std::chrono::milliseconds(20));
        settle();
    }
    EXPECT_TRUE(find(QStringLiteral("stream-pip-back"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("stream-pip-stop"))->isVisible());
    QCoreApplication::sendEvent(card, &leave);
    for (int ms = 0; ms < 200; ms += 20) {
        clock.advance(std::chrono::milliseconds(20));
        settle();
    }
    EXPECT_FALSE(find(QStringLiteral("stream-pip-back"))->isVisible());
    ui::setReducedMotion(true);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window->grab().save(dir + QStringLiteral("/stream_pip_card.png"));

    // The stream ends: the notice with its close button.
    s.presence.byChannel = voice::RosterMap().with(QStringLiteral("c1"), {streamer("u2", false)});
    s.presence.watchedStreamUserIds = {};
    s.presence.endedStreamUserIds = {"u2"};
    voice().put(s);
    settle();
    ASSERT_TRUE(find(QStringLiteral("stream-pip-ended"))->isVisible());
    auto* close = find<QAbstractButton>(QStringLiteral("stream-pip-close"));
    ASSERT_TRUE(close && close->isVisible());
    close->click();
    settle();
    EXPECT_FALSE(card->isVisible());
    // Another change of the voice state keeps it away while the same user is the ended target.
    s.presence.speakingUserIds = {"u9"};
    voice().put(s);
    settle();
    EXPECT_FALSE(card->isVisible());
}

TEST_F(StreamViewsTest, FullScreenFollowsTheStateAndEscapeLeavesIt) {
    auto* overlay = new StreamFullscreenOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    settle();
    EXPECT_FALSE(overlay->isVisible());
    const Qt::WindowStates before = window->windowState();

    auto s = inHangout({streamer("u2")});
    s.presence.watchedStreamUserIds = {"u2"};
    s.fullscreenStreamUserId = "u2";
    voice().put(s);
    settle();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(find(QStringLiteral("fullscreen-stream-bar"))->isVisible());
    // Without an open server naming them, the person goes by their username.
    EXPECT_EQ(find(QStringLiteral("stream-fullscreen-name"))->accessibleName(), QStringLiteral("u2"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("fullscreen-stream-stop"))->text(),
              QStringLiteral("Stop watching"));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &escape);
    settle();
    EXPECT_EQ(container->read(voice::voiceControllerProvider).fullscreenStreamUserId, std::nullopt);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(window->windowState(), before);
}

// The name plate of the full-screen stream names the streamer as the open server does (here a nickname),
// and follows it when the server's names change while the stream fills the screen.
TEST_F(StreamViewsTest, TheFullScreenPlateNamesTheStreamerAsTheOpenServerDoes) {
    auto* overlay = new StreamFullscreenOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    auto s = inHangout({streamer("u2")});
    s.presence.watchedStreamUserIds = {"u2"};
    s.fullscreenStreamUserId = "u2";
    voice().put(s);
    settle();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(find(QStringLiteral("stream-fullscreen-name"))->accessibleName(), QStringLiteral("u2"));

    const Json channel = {
        {"id", "c1"}, {"name", "Hangout"}, {"type", "voice"}, {"isPrivate", false}, {"position", 0}};
    const Json member = {
        {"id", "u2"}, {"username", "u2"}, {"displayName", "Person u2"}, {"nickname", "Bobby"}};
    const Json detail = {{"id", "srv"},
                         {"name", "Workshop"},
                         {"ownerId", "me"},
                         {"channels", {channel}},
                         {"members", {member}}};
    auto& servers = container->read(servers::serversControllerProvider.notifier());
    servers::ServersState open = container->read(servers::serversControllerProvider);
    open.openServer = test::openServerParts(*container, contracts::ServerDetailPayload::fromJson(detail));
    servers.setState(open);
    settle();
    EXPECT_EQ(find(QStringLiteral("stream-fullscreen-name"))->accessibleName(), QStringLiteral("Bobby"));
    voice().put({});
    settle();
}

// An account switch or sign-out takes the overlay away while a stream fills the screen: the window must
// not stay in full-screen mode.
TEST_F(StreamViewsTest, AnOverlayTakenAwayInFullScreenGivesTheWindowItsStateBack) {
    auto* overlay = new StreamFullscreenOverlay(*container, window.get());
    auto s = inHangout({streamer("u2")});
    s.fullscreenStreamUserId = "u2";
    voice().put(s);
    settle();
    ASSERT_TRUE(window->windowState() & Qt::WindowFullScreen);
    delete overlay;
    EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);
}

TEST_F(StreamViewsTest, TheMutedStreamDisablesItsVolume) {
    auto* overlay = new StreamFullscreenOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    auto s = inHangout({streamer("u2")});
    s.fullscreenStreamUserId = "u2";
    voice().put(s);
    settle();
    auto* mute = find<QAbstractButton>(QStringLiteral("fullscreen-stream-mute"));
    auto* volume = find<QWidget>(QStringLiteral("fullscreen-stream-volume"));
    EXPECT_EQ(mute->text(), QStringLiteral("Sound off"));
    EXPECT_TRUE(volume->isEnabled());
    mute->click();
    settle();
    EXPECT_TRUE(settings().state().participantAudio(QStringLiteral("u2")).streamMuted);
    EXPECT_EQ(mute->text(), QStringLiteral("Sound on"));
    EXPECT_FALSE(volume->isEnabled());
}

// Pressed where the user presses: through the window at the control's place (a mouse-transparent container
// above it would take the press from it), not on the control itself.
void pressThroughWindow(QWidget* w) {
    ASSERT_TRUE(w);
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, w->rect().center());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// The full-screen bar's sound toggle, volume and stop take the mouse; a press beside them leaves full screen.
TEST_F(StreamViewsTest, TheFullScreenBarsControlsTakeTheirPresses) {
    auto* overlay = new StreamFullscreenOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    auto s = inHangout({streamer("u2")});
    s.fullscreenStreamUserId = "u2";
    voice().put(s);
    settle();
    pressThroughWindow(find<QWidget>(QStringLiteral("fullscreen-stream-mute")));
    settle();
    EXPECT_TRUE(settings().state().participantAudio(QStringLiteral("u2")).streamMuted);
    EXPECT_EQ(container->read(voice::voiceControllerProvider).fullscreenStreamUserId, QStringLiteral("u2"))
        << "still full screen";
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window.get()->grab().save(dir + QStringLiteral("/review_fullscreen_bar.png"));
    pressThroughWindow(find<QWidget>(QStringLiteral("fullscreen-stream-mute")));
    settle();
    EXPECT_FALSE(settings().state().participantAudio(QStringLiteral("u2")).streamMuted);
    auto* volume = find<QSlider>(QStringLiteral("fullscreen-stream-volume"));
    ASSERT_TRUE(volume);
    const int before = volume->value();
    QWidget* top = volume->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                      volume->mapTo(top, QPoint(volume->width() - 4, volume->height() / 2)));
    settle();
    EXPECT_NE(settings().state().participantAudio(QStringLiteral("u2")).streamVolume, before);
    EXPECT_EQ(container->read(voice::voiceControllerProvider).fullscreenStreamUserId, QStringLiteral("u2"));

    // Beside the bar: out of full screen.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(window->width() / 2, 40));
    settle();
    EXPECT_FALSE(container->read(voice::voiceControllerProvider).fullscreenStreamUserId);
}

// The controls fade out over 150 ms once the pointer rests, and take no press while they go; a movement
// fades them in again. While no picture has come the waiting arc turns.
TEST_F(StreamViewsTest, TheFullScreenControlsFadeAndTheWaitingArcTurns) {
    auto* overlay = new StreamFullscreenOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    auto s = inHangout({streamer("u2")});
    s.fullscreenStreamUserId = "u2";
    voice().put(s);
    settle();
    ASSERT_TRUE(overlay->isVisible());
    ASSERT_EQ(overlay->controlsOpacity(), 1.0);
    ui::setReducedMotion(false);
    const QImage before = overlay->grab().toImage();
    const double turn = overlay->spinnerTurn();
    clock.advance(std::chrono::milliseconds(250));
    settle();
    EXPECT_NE(overlay->spinnerTurn(), turn) << "the arc turns on the kit clock";
    EXPECT_NE(overlay->grab().toImage(), before) << "and is drawn turned";

    // The pointer rests on the sound toggle; the hide timer runs out (on the event loop's time) and the
    // controls fade, half way after 75 ms.
    QWidget* bar = find(QStringLiteral("fullscreen-stream-bar"));
    QWidget* muteButton = find<QWidget>(QStringLiteral("fullscreen-stream-mute"));
    const QPoint onMute = muteButton->mapTo(window.get(), muteButton->rect().center());
    QTest::mouseMove(window->windowHandle(), onMute);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->controlsShown(); }, 10000));
    EXPECT_TRUE(bar->isVisible()) << "still fading";
    clock.advance(std::chrono::milliseconds(75));
    settle();
    EXPECT_GT(overlay->controlsOpacity(), 0.0);
    EXPECT_LT(overlay->controlsOpacity(), 1.0);
    // A press where the sound toggle fades (the pointer has not moved) leaves full screen instead of
    // toggling it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onMute);
    settle();
    EXPECT_FALSE(settings().state().participantAudio(QStringLiteral("u2")).streamMuted);
    EXPECT_FALSE(container->read(voice::voiceControllerProvider).fullscreenStreamUserId);

    // Back in full screen, the fade ends with the controls gone; a movement brings them back in 150 ms.
    voice().put(s);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->controlsShown(); }, 10000));
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(overlay->controlsOpacity(), 0.0);
    EXPECT_FALSE(bar->isVisible());
    QTest::mouseMove(window->windowHandle(), QPoint(200, 200));
    settle();
    EXPECT_TRUE(overlay->controlsShown());
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(overlay->controlsOpacity(), 1.0);
    pressThroughWindow(find<QWidget>(QStringLiteral("fullscreen-stream-mute")));
    settle();
    EXPECT_TRUE(settings().state().participantAudio(QStringLiteral("u2")).streamMuted);
    ui::setReducedMotion(true);
}

}  // namespace
}  // namespace talemo::calls
