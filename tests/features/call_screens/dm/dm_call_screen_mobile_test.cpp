// The phone page of a direct call, driven by its keys on the fake gateway: which face it shows, its
// controls, the picture-in-picture's corners, the controls that hide themselves, and its closing.
#include <QTest>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/one_shot.h"
#include "core/platform/phone_bridges.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "dm_call_fixture.h"
#include "features/calls/common/mobile_ptt_hold.h"
#include "features/calls/common/pinch_zoom_view.h"
#include "features/calls/dm/dm_call_screen_mobile.h"
#include "features/calls/dm/dm_call_screens.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/mic/mic_gate.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::calls;
using namespace std::chrono_literals;

namespace {

contracts::VoiceParticipant seat(const char* id, const char* name) {
    contracts::VoiceParticipant p;
    p.userId = QString::fromLatin1(id);
    p.username = QString::fromLatin1(name);
    p.displayName = QString::fromLatin1(name);
    return p;
}

// A phone call bridge whose unlock answers when the test says so.
class FakeCallBridge : public platform::CallBridge {
public:
    QCoro::Task<> endCall() override { co_return; }
    QCoro::Task<> openLockScreenCallSettings() override { co_return; }
    QCoro::Task<bool> unlock() override {
        ++asked;
        auto shot = std::make_shared<platform::OneShot<bool>>();
        pending = shot;
        auto answer = platform::OneShot<bool>::wait(shot);
        co_return co_await answer;
    }
    void answer(bool unlocked) {
        if (auto shot = std::exchange(pending, nullptr)) shot->fill(unlocked);
    }
    void fail() {
        if (auto shot = std::exchange(pending, nullptr))
            shot->fail(std::make_exception_ptr(std::runtime_error("no bridge")));
    }
    int asked = 0;
    std::shared_ptr<platform::OneShot<bool>> pending;
};

QString textIn(QWidget* w) {
    if (!w) return {};
    if (auto* box = dynamic_cast<ui::TextBox*>(w)) return box->text();
    QStringList parts;
    for (auto* child : w->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(child);
            box && box->isVisibleTo(w) && !box->text().isEmpty())
            parts << box->text();
    return parts.join(QLatin1Char(' '));
}

class PhoneCallPage : public test::DmCallFixture {
protected:
    void SetUp() override {
        DmCallFixture::SetUp();
        window->resize(390, 800);
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        DmCallScreenMobile::setPipCornerForTest(PipCorner::bottomRight);
    }
    const i18n::Translator& tr() {
        tr_ = container->read(i18n::translatorProvider);
        return tr_;
    }
    void inCall(std::vector<contracts::VoiceParticipant> seated) {
        editVoice([&](voice::VoiceUiState& s) {
            s.active = voice::ActiveVoiceChannel{.id = QStringLiteral("dm-bob"),
                                                 .name = QStringLiteral("Bob"),
                                                 .kind = voice::VoiceSurfaceKind::call};
            s.phase = voice::VoiceSessionPhase::joined;
            s.presence.byChannel = voice::RosterMap().with(QStringLiteral("dm-bob"), std::move(seated));
        });
    }
    DmCallScreenMobile* open(std::shared_ptr<platform::CallBridge> unlock = nullptr) {
        layer = openAnsweredCallScreen(window.get(), QStringLiteral("dm-bob"), QStringLiteral("Bobby"),
                                       std::move(unlock));
        settle();
        return find<DmCallScreenMobile>(QStringLiteral("call-screen:dm-bob"));
    }
    // Bob rings and the call is answered; the accept reply seats `seated`.
    void answerBob(Json seated) {
        fake->reply(QStringLiteral("call:accept"), {{"token", "t"},
                                                    {"url", "ws://media"},
                                                    {"roomName", "call-dm-bob"},
                                                    {"participants", std::move(seated)}});
        Json from = test::callParticipant("2", "Bob");
        fake->push(QStringLiteral("call:ring"),
                   {{"conversationId", "dm-bob"}, {"from", from}, {"video", false}, {"ringId", "r1"}});
        settle();
        state::spawn(container->read(voice::voiceControllerProvider.notifier()).acceptIncomingCall(false));
        ASSERT_TRUE(test::spinUntil([&] { return ui().phase == voice::VoiceSessionPhase::joined; }));
    }
    ui::ChromeButton* button(const char* key) { return find<ui::ChromeButton>(QString::fromLatin1(key)); }

    QPointer<ui::Layer> layer;
    i18n::Translator tr_;
};

}  // namespace

TEST(PhoneCallRules, CornersFacesAndTheSwap) {
    const QSizeF area(400, 800);
    struct Corner {
        QPointF at;
        PipCorner want;
    };
    for (const Corner& c : std::vector<Corner>{{{100, 100}, PipCorner::topLeft},
                                               {{300, 100}, PipCorner::topRight},
                                               {{100, 700}, PipCorner::bottomLeft},
                                               {{300, 700}, PipCorner::bottomRight},
                                               // On the half lines: right, and down.
                                               {{200, 100}, PipCorner::topRight},
                                               {{100, 400}, PipCorner::bottomLeft},
                                               {{qQNaN(), qQNaN()}, PipCorner::bottomRight}})
        EXPECT_EQ(nearestPipCorner(c.at, area), c.want) << c.at.x() << "," << c.at.y();
    // Resting places: 16 in from the sides, the insets from top and bottom.
    EXPECT_EQ(pipRestingPosition(PipCorner::topLeft, area, {92, 124}, 118, 256), QPointF(16, 118));
    EXPECT_EQ(pipRestingPosition(PipCorner::bottomRight, area, {92, 124}, 118, 256),
              QPointF(400 - 16 - 92, 800 - 256 - 124));

    struct Face {
        bool share, streams, peerCam, ownCam;
        CallFace want;
    };
    for (const Face& f : std::vector<Face>{{true, true, true, true, CallFace::sharing},
                                           {false, true, true, true, CallFace::stream},
                                           {false, false, false, false, CallFace::audio},
                                           {false, false, true, false, CallFace::video},
                                           {false, false, false, true, CallFace::video}})
        EXPECT_EQ(callFaceOf(f.share, f.streams, f.peerCam, f.ownCam), f.want);

    // Both cameras: the peer in the main view, a swap puts the user there. One camera: the swap undoes
    // itself.
    EXPECT_TRUE(mainViewOf(true, true, false).showsPeer);
    EXPECT_FALSE(mainViewOf(true, true, true).showsPeer);
    EXPECT_TRUE(mainViewOf(true, true, true).swapped);
    EXPECT_FALSE(mainViewOf(false, true, false).showsPeer);
    EXPECT_FALSE(mainViewOf(false, true, true).swapped);
    EXPECT_FALSE(mainViewOf(false, true, true).showsPeer);
    EXPECT_FALSE(mainViewOf(true, false, true).swapped);
    EXPECT_TRUE(mainViewOf(true, false, true).showsPeer);
}

// Before the peer is seated the page names them as the opener did; once seated, by their own name, with
// the speaking ring and bars.
TEST_F(PhoneCallPage, TheAudioFaceNamesThePeerAsTheOpenerDidUntilTheyAreSeated) {
    inCall({seat("1", "anna")});
    auto* page = open();
    ASSERT_TRUE(page);
    ASSERT_TRUE(shown(QStringLiteral("mobile-call-face-audio")));
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-peer-name"))), QStringLiteral("Bobby"));
    EXPECT_TRUE(textIn(find(QStringLiteral("mobile-call-clock"))).startsWith(tr().t("call.stage.audio")));
    for (const char* key : {"mobile-call-mic", "mobile-call-screen", "mobile-call-speaker",
                            "mobile-call-camera", "mobile-call-chat", "mobile-call-end", "mobile-call-back"})
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-mic-label"))), tr().t("mobile.call.mic"));
    // The own tile with the own initial.
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-self-pip")));
    EXPECT_EQ(textIn(find(QStringLiteral("self-pip-letter"))), QStringLiteral("A"));
    EXPECT_FALSE(find(QStringLiteral("mobile-call-self-muted")));

    inCall({seat("1", "anna"), seat("2", "Bob")});
    editVoice([](voice::VoiceUiState& s) { s.presence.speakingUserIds = {QStringLiteral("2")}; });
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-peer-name"))), QStringLiteral("Bob"));
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-peer-speaking")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-speaking-bars")));
}

// On an answered call the controls act on it: mute, deafen (which stills the microphone button), chat goes
// back with the call running, ending the call closes the page.
TEST_F(PhoneCallPage, TheControlsActOnTheCallAndItsEndClosesThePage) {
    ASSERT_NO_FATAL_FAILURE(
        answerBob(Json::array({test::callParticipant("1", "anna"), test::callParticipant("2", "Bob")})));
    settle();
    ASSERT_TRUE(open());
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-peer-name"))), QStringLiteral("Bob"));

    tap(QStringLiteral("mobile-call-mic"));
    ASSERT_TRUE(test::spinUntil([&] { return ui().muted; }));
    tap(QStringLiteral("mobile-call-speaker"));
    ASSERT_TRUE(test::spinUntil([&] { return ui().deafened; }));
    settle();
    ASSERT_TRUE(button("mobile-call-mic"));
    EXPECT_FALSE(button("mobile-call-mic")->enabledForTap());
    EXPECT_TRUE(button("mobile-call-speaker")->enabledForTap());

    tap(QStringLiteral("mobile-call-chat"));
    EXPECT_FALSE(find(QStringLiteral("call-screen:dm-bob")));
    EXPECT_TRUE(ui().active);

    ASSERT_TRUE(open());
    tap(QStringLiteral("mobile-call-end"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !find(QStringLiteral("call-screen:dm-bob"));
    }));
    EXPECT_FALSE(ui().active);
}

// The page follows the call: the own share comes first, then the peer's stream (watched by itself), else a
// camera gives the video face, whose controls a tap hides with the picture-in-picture.
TEST_F(PhoneCallPage, TheFaceFollowsSharesStreamsAndCameras) {
    inCall({seat("1", "anna"), seat("2", "Bob")});
    auto* page = open();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->face(), CallFace::audio);

    editVoice([](voice::VoiceUiState& s) { s.camera.enabled = true; });
    ASSERT_EQ(page->face(), CallFace::video);
    ASSERT_TRUE(shown(QStringLiteral("mobile-call-face-video")));
    EXPECT_TRUE(textIn(find(QStringLiteral("mobile-call-clock"))).startsWith(tr().t("call.stage.video")));
    // Only the own camera: the user in the main view, Bob in the PiP; tapping the PiP swaps nothing.
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-pip")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-flip")));
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-name-pill"))),
              QStringLiteral("anna · ") + tr().t("call.stage.you"));
    tap(QStringLiteral("mobile-call-pip"));
    EXPECT_FALSE(page->swapped());
    // A tap on the scene hides the controls and the PiP; another brings them back.
    QWidget* face = find(QStringLiteral("mobile-call-face-video"));
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(200, 300));
    settle();
    EXPECT_FALSE(page->controlsVisible());
    EXPECT_FALSE(shown(QStringLiteral("mobile-call-mic")));
    EXPECT_FALSE(shown(QStringLiteral("mobile-call-pip")));
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(200, 300));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-mic")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-pip")));

    // Bob streams (already watched here, so that the engine's roster stays out of this state): the stream
    // face.
    auto streaming = seat("2", "Bob");
    streaming.streaming = true;
    editVoice([](voice::VoiceUiState& s) { s.presence.watchedStreamUserIds = {QStringLiteral("2")}; });
    inCall({seat("1", "anna"), streaming});
    ASSERT_EQ(page->face(), CallFace::stream);
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-face-stream")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-live-pill")));
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-screen-of"))),
              tr().t("mobile.call.screenOf", {{"name", QStringLiteral("Bob")}}));

    // The own share wins over Bob's stream; its status line tells the quality and that nobody watches.
    editVoice([](voice::VoiceUiState& s) {
        s.screenShare.live = true;
        s.screenShare.preset = QStringLiteral("1080p");
        s.screenShare.fps = 30;
    });
    ASSERT_EQ(page->face(), CallFace::sharing);
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-sharing-live"))),
              tr().t("mobile.call.sharingLive") + QStringLiteral(" · 1080p 30 · ") +
                  tr().t("mobile.call.sharingNobody"));
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-stop-share")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-reconfigure")));
    // The watch controls of a share: stop in the third place, no chat.
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-screen")));
    EXPECT_FALSE(shown(QStringLiteral("mobile-call-chat")));
}

// A stream the user does not watch yet is watched by itself, once the page shows it.
TEST_F(PhoneCallPage, ThePeersStreamIsWatchedByItself) {
    auto streaming = seat("2", "Bob");
    streaming.streaming = true;
    inCall({seat("1", "anna"), streaming});
    auto& engine = container->read(voice::voiceEngineProvider.notifier());
    ASSERT_FALSE(engine.presence().state().watchedStreamUserIds.contains(QStringLiteral("2")));
    ASSERT_TRUE(open());
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return engine.presence().state().watchedStreamUserIds.contains(QStringLiteral("2"));
    }));
}

// Watching a stream in full screen: the landscape face, whose controls go after 3 s and come back with a
// tap; its exit returns to the portrait stream face.
TEST_F(PhoneCallPage, TheLandscapeStreamHidesItsControlsAfterThreeSeconds) {
    auto streaming = seat("2", "Bob");
    streaming.streaming = true;
    editVoice([](voice::VoiceUiState& s) { s.presence.watchedStreamUserIds = {QStringLiteral("2")}; });
    inCall({seat("1", "anna"), streaming});
    auto* page = open();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->face(), CallFace::stream);
    tap(QStringLiteral("mobile-call-fullscreen"));
    ASSERT_TRUE(page->landscape());
    ASSERT_TRUE(shown(QStringLiteral("mobile-call-face-landscape")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-corners-in")));
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-viewers"))), QStringLiteral("1"));
    clock.advance(2900ms);
    settle();
    EXPECT_TRUE(page->controlsVisible());
    clock.advance(200ms);
    settle();
    EXPECT_FALSE(page->controlsVisible());
    EXPECT_FALSE(shown(QStringLiteral("mobile-call-corners-in")));
    QTest::mouseClick(find(QStringLiteral("mobile-call-face-landscape")), Qt::LeftButton, {},
                      QPoint(100, 100));
    settle();
    EXPECT_TRUE(page->controlsVisible());
    clock.advance(3100ms);
    settle();
    EXPECT_FALSE(page->controlsVisible());
    QTest::mouseClick(find(QStringLiteral("mobile-call-face-landscape")), Qt::LeftButton, {},
                      QPoint(100, 100));
    settle();
    tap(QStringLiteral("mobile-call-exit-fullscreen"));
    EXPECT_FALSE(page->landscape());
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-face-stream")));
    EXPECT_TRUE(page->controlsVisible());
}

// A PiP dragged up and left of the middle rests in the top-left corner, and the next page starts there.
TEST_F(PhoneCallPage, ThePipSnapsToTheNearestCornerAndKeepsItForTheNextCall) {
    inCall({seat("1", "anna"), seat("2", "Bob")});
    editVoice([](voice::VoiceUiState& s) { s.camera.enabled = true; });
    auto* page = open();
    ASSERT_TRUE(page);
    QWidget* pip = find(QStringLiteral("mobile-call-pip"));
    ASSERT_TRUE(pip && pip->isVisible());
    const QPoint before = pip->pos();
    EXPECT_EQ(before, QPoint(390 - 16 - 92, 800 - 256 - 124));
    QTest::mousePress(pip, Qt::LeftButton, {}, QPoint(40, 60));
    for (int step = 1; step <= 10; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 60),
                         QPointF(pip->mapToGlobal(QPoint(40, 60))) - QPointF(30 * step, 50 * step),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pip, &move);
    }
    QTest::mouseRelease(pip, Qt::LeftButton, {}, QPoint(40, 60));
    settle();
    EXPECT_EQ(DmCallScreenMobile::pipCorner(), PipCorner::topLeft);
    EXPECT_EQ(pip->pos(), QPoint(16, 118));
    EXPECT_FALSE(page->swapped());  // a drag is no tap

    tap(QStringLiteral("mobile-call-back"));
    ASSERT_FALSE(find(QStringLiteral("call-screen:dm-bob")));
    ASSERT_TRUE(open());
    pip = find(QStringLiteral("mobile-call-pip"));
    ASSERT_TRUE(pip);
    EXPECT_EQ(pip->pos(), QPoint(16, 118));
}

// With motion on, hiding the controls fades them out over 150 ms before they go; a released PiP glides
// to its corner.
TEST_F(PhoneCallPage, WithMotionTheControlsFadeAndThePipGlides) {
    inCall({seat("1", "anna"), seat("2", "Bob")});
    editVoice([](voice::VoiceUiState& s) { s.camera.enabled = true; });
    auto* page = open();
    ASSERT_TRUE(page);
    ui::setReducedMotion(false);
    QWidget* face = find(QStringLiteral("mobile-call-face-video"));
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(200, 300));
    settle();
    EXPECT_FALSE(page->controlsVisible());
    clock.advance(70ms);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-mic"))) << "still fading";
    clock.advance(120ms);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("mobile-call-mic")));
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(200, 300));
    settle();
    clock.advance(200ms);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("mobile-call-mic")));

    QWidget* pip = find(QStringLiteral("mobile-call-pip"));
    ASSERT_TRUE(pip && pip->isVisible());
    QTest::mousePress(pip, Qt::LeftButton, {}, QPoint(40, 60));
    for (int step = 1; step <= 10; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 60),
                         QPointF(pip->mapToGlobal(QPoint(40, 60))) - QPointF(20 * step, 0), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pip, &move);
    }
    const QPoint released = pip->pos();
    QTest::mouseRelease(pip, Qt::LeftButton, {}, QPoint(40, 60));
    settle();
    EXPECT_EQ(DmCallScreenMobile::pipCorner(), PipCorner::bottomLeft);
    const QPoint corner(16, 800 - 256 - 124);
    clock.advance(100ms);
    settle();
    EXPECT_NE(pip->pos(), corner) << "on its way";
    EXPECT_NE(pip->pos(), released);
    clock.advance(200ms);
    settle();
    EXPECT_EQ(pip->pos(), corner);
    ui::setReducedMotion(true);
}

// Opened with an unlock handle, every way back asks the bridge first (one request at a time); a refusal
// or a failure leaves the page open and the next try asks again; an unlock leaves. The end of the call
// closes the page without asking.
TEST_F(PhoneCallPage, LeavingWaitsForTheDeviceToUnlock) {
    inCall({seat("1", "anna"), seat("2", "Bob")});
    auto bridge = std::make_shared<FakeCallBridge>();
    ASSERT_TRUE(open(bridge));
    tap(QStringLiteral("mobile-call-back"));
    tap(QStringLiteral("mobile-call-chat"));
    settle();
    EXPECT_EQ(bridge->asked, 1);
    EXPECT_TRUE(find(QStringLiteral("call-screen:dm-bob")));
    bridge->answer(false);
    settle();
    EXPECT_TRUE(find(QStringLiteral("call-screen:dm-bob")));
    // Escape is the system's back: it asks again.
    QTest::keyClick(layer.data(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(bridge->asked, 2);
    bridge->fail();
    settle();
    EXPECT_TRUE(find(QStringLiteral("call-screen:dm-bob")));
    tap(QStringLiteral("mobile-call-back"));
    EXPECT_EQ(bridge->asked, 3);
    bridge->answer(true);
    settle();
    EXPECT_FALSE(find(QStringLiteral("call-screen:dm-bob")));
    EXPECT_TRUE(ui().active) << "the call goes on";

    // Reopened with the handle: the call ends, the page closes at once.
    ASSERT_TRUE(open(bridge));
    editVoice([](voice::VoiceUiState& s) { s.active.reset(); });
    settle();
    EXPECT_FALSE(find(QStringLiteral("call-screen:dm-bob")));
    EXPECT_EQ(bridge->asked, 3);
}

// The page loads the call's roster once when it opens: a peer seated before it existed shows by name.
TEST_F(PhoneCallPage, OpeningReloadsTheCallRoster) {
    ASSERT_NO_FATAL_FAILURE(answerBob(Json::array({test::callParticipant("1", "anna")})));
    fake->reply(QStringLiteral("call:info"),
                {{"participants",
                  Json::array({test::callParticipant("1", "anna"), test::callParticipant("2", "Roberta")})}});
    ASSERT_TRUE(open());
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return textIn(find(QStringLiteral("mobile-call-peer-name"))) == QStringLiteral("Roberta");
    }));
    EXPECT_EQ(fake->payloads(QStringLiteral("call:info")).size(), 1u);
}

// The muted side carries a badge on the PiP: the user's own mute while the peer is in the main view, the
// peer's once swapped; watching a stream in landscape, the own tile carries it instead of a PiP.
TEST_F(PhoneCallPage, ThePipAndTheOwnTileShowWhoIsMuted) {
    auto bob = seat("2", "Bob");
    bob.videoOn = true;
    inCall({seat("1", "anna"), bob});
    editVoice([](voice::VoiceUiState& s) { s.camera.enabled = true; });
    auto* page = open();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->face(), CallFace::video);
    EXPECT_FALSE(find(QStringLiteral("mobile-call-pip-muted")));
    editVoice([](voice::VoiceUiState& s) { s.muted = true; });
    QWidget* badge = find(QStringLiteral("mobile-call-pip-muted"));
    ASSERT_TRUE(badge && badge->isVisibleTo(page));
    EXPECT_EQ(badge->size(), QSize(20, 20));
    EXPECT_EQ(badge->geometry().bottomLeft() + QPoint(0, 1), QPoint(6, 124 - 6));
    // Swapped: the PiP shows Bob, who is not muted.
    tap(QStringLiteral("mobile-call-pip"));
    ASSERT_TRUE(page->swapped());
    EXPECT_FALSE(find(QStringLiteral("mobile-call-pip-muted")));
    bob.muted = true;
    inCall({seat("1", "anna"), bob});
    EXPECT_TRUE(find(QStringLiteral("mobile-call-pip-muted")));
    // Landscape: the PiP is 124 wide, its badge 20.
    window->resize(800, 390);
    settle();
    ASSERT_TRUE(page->landscape());
    ASSERT_TRUE(find(QStringLiteral("mobile-call-pip-muted")));
    EXPECT_EQ(find(QStringLiteral("mobile-call-pip-muted"))->width(), 20);

    // Bob streams: the own tile, 104 × 62, 14 from the right and 58 from the bottom, muted.
    auto streaming = seat("2", "Bob");
    streaming.streaming = true;
    editVoice([](voice::VoiceUiState& s) {
        s.presence.watchedStreamUserIds = {QStringLiteral("2")};
        s.camera.enabled = false;
    });
    inCall({seat("1", "anna"), streaming});
    ASSERT_EQ(page->face(), CallFace::stream);
    QWidget* own = find(QStringLiteral("mobile-call-self-tile"));
    ASSERT_TRUE(own && own->isVisibleTo(page));
    EXPECT_FALSE(shown(QStringLiteral("mobile-call-pip")));
    EXPECT_EQ(own->size(), QSize(104, 62));
    const QRect at(own->mapTo(page, QPoint()), own->size());
    EXPECT_EQ(at.right() + 1, 800 - 14);
    EXPECT_EQ(at.bottom() + 1, 390 - 58);
    EXPECT_EQ(textIn(find(QStringLiteral("mobile-call-self-tile-name"))), QStringLiteral("anna"));
    EXPECT_TRUE(find(QStringLiteral("mobile-call-self-tile-muted")));
    editVoice([](voice::VoiceUiState& s) { s.muted = false; });
    EXPECT_FALSE(find(QStringLiteral("mobile-call-self-tile-muted")));
}

// In push-to-talk mode every face offers the hold button: held, the microphone sends; released, it stops.
// Muted or deafened it is disabled; in voice-activity mode it takes no space.
TEST_F(PhoneCallPage, HoldToTalkSendsWhileHeld) {
    auto& settings = container->read(preferences::settingsControllerProvider.notifier());
    settings.setVoiceMode(QStringLiteral("ptt"));
    inCall({seat("1", "anna"), seat("2", "Bob")});
    ASSERT_TRUE(open());
    auto* hold = find<MobilePttHold>(QStringLiteral("mobile-ptt-hold"));
    ASSERT_TRUE(hold && hold->isVisible());
    EXPECT_GT(hold->height(), 0);
    auto& gate = container->read(voice::voiceEngineProvider.notifier()).micGate();
    QTest::mousePress(hold, Qt::LeftButton, {}, hold->rect().center());
    settle();
    EXPECT_TRUE(hold->held());
    EXPECT_TRUE(gate.pttPressed());
    QTest::mouseRelease(hold, Qt::LeftButton, {}, hold->rect().center());
    settle();
    EXPECT_FALSE(hold->held());
    EXPECT_FALSE(gate.pttPressed());
    editVoice([](voice::VoiceUiState& s) { s.muted = true; });
    hold = find<MobilePttHold>(QStringLiteral("mobile-ptt-hold"));
    ASSERT_TRUE(hold);
    EXPECT_FALSE(hold->isEnabled());
    editVoice([](voice::VoiceUiState& s) { s.muted = false; });
    settings.setVoiceMode(QStringLiteral("vad"));
    settle();
    hold = find<MobilePttHold>(QStringLiteral("mobile-ptt-hold"));
    ASSERT_TRUE(hold);
    EXPECT_FALSE(hold->isVisible());
    EXPECT_EQ(hold->height(), 0);
}

// The watched stream in landscape zooms by a pinch between 1 and 5 times; a tap still toggles the controls.
TEST(PhoneCallZoom, APinchZoomsBetweenOneAndFiveTimes) {
    PinchZoomView view;
    view.resize(400, 200);
    auto* content = new QWidget;
    view.setContent(content);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 400, 200));
    view.zoomBy(2.0, QPointF(100, 50));
    EXPECT_DOUBLE_EQ(view.scale(), 2.0);
    // The pinched point stays under the fingers.
    EXPECT_EQ(content->geometry(), QRect(-100, -50, 800, 400));
    view.zoomBy(10.0, QPointF(200, 100));
    EXPECT_DOUBLE_EQ(view.scale(), 5.0);
    view.zoomBy(0.01, QPointF(200, 100));
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 400, 200));
    // The touchpad's pinch.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 1,
                              QPointF(200, 100), QPointF(200, 100), QPointF(200, 100), 0.5, {}, 0);
    QCoreApplication::sendEvent(&view, &pinch);
    EXPECT_DOUBLE_EQ(view.scale(), 1.5);
    int taps = 0;
    view.onTap = [&] { ++taps; };
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(taps, 1);
}

// Pictures for review of the phone call page's faces, saved when TALEMO_REVIEW_DIR is set.
TEST_F(PhoneCallPage, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    container->read(preferences::settingsControllerProvider.notifier()).setVoiceMode(QStringLiteral("ptt"));
    inCall({seat("1", "anna"), seat("2", "Bob")});
    editVoice([](voice::VoiceUiState& s) { s.presence.speakingUserIds = {QStringLiteral("2")}; });
    auto* page = open();
    ASSERT_TRUE(page);
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/phone_call_audio.png"));
    editVoice([](voice::VoiceUiState& s) { s.muted = true; });
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/phone_call_audio_muted.png"));
    editVoice([](voice::VoiceUiState& s) { s.camera.enabled = true; });
    ASSERT_EQ(page->face(), CallFace::video);
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/phone_call_video.png"));
    editVoice([](voice::VoiceUiState& s) { s.muted = false; });
    auto streaming = seat("2", "Bob");
    streaming.streaming = true;
    editVoice([](voice::VoiceUiState& s) { s.presence.watchedStreamUserIds = {QStringLiteral("2")}; });
    inCall({seat("1", "anna"), streaming});
    ASSERT_EQ(page->face(), CallFace::stream);
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/phone_call_stream.png"));
    editVoice([](voice::VoiceUiState& s) {
        s.screenShare.live = true;
        s.screenShare.preset = QStringLiteral("1080p");
        s.screenShare.fps = 30;
    });
    ASSERT_EQ(page->face(), CallFace::sharing);
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/phone_call_sharing.png"));
    editVoice([](voice::VoiceUiState& s) {
        s.screenShare = {};
        s.muted = true;
    });
    window->resize(800, 390);
    settle();
    ASSERT_TRUE(page->landscape());
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/phone_call_landscape.png"));
    // Landscape video: both cameras, the clock pill and the PiP.
    auto camera = seat("2", "Bob");
    camera.videoOn = true;
    inCall({seat("1", "anna"), camera});
    ASSERT_EQ(page->face(), CallFace::video);
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/phone_call_landscape_video.png"));
}

namespace {

// Without video the PiP shows its glass card: the user's initial when it shows the user, the peer's avatar
// and speaking bars when it shows the peer; a pan that is cancelled goes back to the corner it left.
TEST_F(PhoneCallPage, ThePipWithoutVideoShowsItsGlassCardAndACancelledPanGoesBack) {
    DmCallScreenMobile::setPipCornerForTest(PipCorner::bottomRight);
    auto bob = seat("2", "Bob");
    bob.videoOn = true;
    inCall({seat("1", "anna"), bob});
    auto* page = open();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->face(), CallFace::video);
    // The peer's camera in the main view, the user (no camera) in the PiP: her initial.
    auto* letter = find<ui::TextBox>(QStringLiteral("self-tile-letter"));
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->text(), QStringLiteral("A"));
    EXPECT_FALSE(find(QStringLiteral("pip-glass-avatar")));
    // Swapped: the PiP shows the peer, whose camera sends nothing here, with his bars while he speaks.
    editVoice([](voice::VoiceUiState& s) {
        s.camera.enabled = true;
        s.presence.speakingUserIds = {QStringLiteral("2")};
    });
    tap(QStringLiteral("mobile-call-pip"));
    ASSERT_TRUE(page->swapped());
    EXPECT_TRUE(find(QStringLiteral("pip-glass-avatar")));
    EXPECT_TRUE(find(QStringLiteral("pip-glass-speaking")));
    QWidget* pip = find(QStringLiteral("mobile-call-pip"));
    // Its drop shadow lies outside the tile, just under it, and follows it.
    QWidget* shadow = find(QStringLiteral("mobile-call-pip-shadow"));
    ASSERT_TRUE(shadow && shadow->isVisible());
    EXPECT_TRUE(shadow->geometry().contains(pip->geometry()));
    EXPECT_GT(shadow->width(), pip->width());
    const QObjectList& order = pip->parentWidget()->children();
    EXPECT_EQ(order.indexOf(shadow) + 1, order.indexOf(pip));
    const QPoint before = pip->pos();
    QTest::mousePress(pip, Qt::LeftButton, {}, QPoint(40, 60));
    for (int step = 1; step <= 5; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 60),
                         QPointF(pip->mapToGlobal(QPoint(40, 60))) - QPointF(30 * step, 50 * step),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pip, &move);
    }
    ASSERT_NE(pip->pos(), before);
    EXPECT_EQ(shadow->geometry().center(), pip->geometry().center());
    QEvent ungrab(QEvent::UngrabMouse);
    QCoreApplication::sendEvent(pip, &ungrab);
    QTest::mouseRelease(pip, Qt::LeftButton, {}, QPoint(40, 60));
    settle();
    EXPECT_EQ(DmCallScreenMobile::pipCorner(), PipCorner::bottomRight);
    EXPECT_EQ(pip->pos(), before);
    EXPECT_TRUE(page->swapped()) << "a cancelled pan is no tap";
}

}  // namespace
