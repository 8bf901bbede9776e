#include <gtest/gtest.h>

#include <QPainter>
#include <set>

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include "../voice/fake_voice_transport.h"
#include "call_view_fixture.h"
#include "core/net/gateway/gateway_connection.h"
#include "features/voice/away/afk_indicators.h"
#include "no_tokens.h"
#include "open_server.h"
#include "run_task.h"

#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/calls/channel/call_controls_bar.h"
#include "features/calls/channel/phone_call_layouts.h"
#include "features/calls/common/call_circle.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/mobile_ptt_hold.h"
#include "features/calls/common/stream_ended_card.h"
#include "features/calls/common/voice_marks.h"
#include "features/calls/menus/voice_participant_menu.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/transport/video_frame_source.h"
#include "log_capture.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"

namespace talemo::test {
namespace {

using namespace std::chrono_literals;
using calls::CallTile;
using voice::VoiceTileKind;

// The grid by the number of people: how many tiles, in how many columns, each 16:9, one lone tile at most
// 1280 wide.
TEST_F(CallViewTest, GridFitsEveryCountIn16By9Cells) {
    struct Case {
        int people;
        int columns;
    } cases[] = {{1, 1}, {2, 2}, {4, 2}, {9, 3}, {25, 4}};
    show();
    for (const Case& c : cases) {
        voice().setState(stateIn(QStringLiteral("c1"), people(c.people), false));
        settle();
        const auto shownTiles = tiles();
        ASSERT_EQ(int(shownTiles.size()), c.people) << "people " << c.people;
        std::map<int, int> perRow;  // y -> tiles
        for (CallTile* t : shownTiles) {
            ++perRow[t->y()];
            EXPECT_NEAR(t->width() * 9.0 / 16.0, t->height(), 1.0) << c.people;
            EXPECT_LE(t->width(), 1280);
        }
        int columns = 0;
        for (const auto& [y, n] : perRow) columns = std::max(columns, n);
        EXPECT_EQ(columns, c.columns) << c.people;
        // Not in the channel: the join bar under the tiles and no controls bar.
        EXPECT_NE(shown(QStringLiteral("voice-join-bar")), nullptr);
        EXPECT_EQ(shown(QStringLiteral("call-controls")), nullptr);
    }
    // Nobody there: the empty-channel panel with its join button.
    voice().setState(stateIn(QStringLiteral("c1"), {}, false));
    settle();
    EXPECT_NE(shown(QStringLiteral("voice-empty-channel")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("voice-join-bar")), nullptr);
    EXPECT_EQ(shown<ui::AppIcon>(QStringLiteral("voice-empty-icon"))->icon(), ui::AppIconName::speakerHigh);
    // People inside whom the user may not see: their number, under the people icon.
    auto hidden = stateIn(QStringLiteral("c1"), {}, false);
    hidden.presence.byChannel = voice::RosterMap();
    hidden.presence.hiddenCounts = hidden.presence.hiddenCounts.with(QStringLiteral("c1"), 3);
    voice().setState(hidden);
    settle();
    EXPECT_EQ(shown<ui::TextBox>(QStringLiteral("voice-empty-text"))->text(),
              translator.plural("channel.membersHidden", 3));
    EXPECT_EQ(shown<ui::AppIcon>(QStringLiteral("voice-empty-icon"))->icon(), ui::AppIconName::friends);
}

// A stream offered, then watched and put on the stage: the stage holds the stream, the strip the others
// (the same person's camera among them), and the chevron hides the strip.
TEST_F(CallViewTest, AWatchedStreamGoesOnTheStageWithTheOthersInTheStrip) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me"), person("u2", true, true), person("u3")}, true);
    s.selfIdentity = QStringLiteral("me");
    voice().setState(s);
    settle();
    ASSERT_NE(shown(QStringLiteral("voice-tile:u2:streamPreview")), nullptr);
    EXPECT_NE(shown(QStringLiteral("voice-tile:u2:video")), nullptr);
    EXPECT_NE(shown(QStringLiteral("watch-stream-center")), nullptr);
    EXPECT_NE(shown(QStringLiteral("tile-live:u2")), nullptr);
    EXPECT_NE(shown(QStringLiteral("call-controls")), nullptr);

    shown<ui::ChromeButton>(QStringLiteral("watch-stream-center"))->activate();
    settle();
    ASSERT_TRUE(voice().state().presence.watchedStreamUserIds.contains(QStringLiteral("u2")));
    EXPECT_EQ(voice().state().focusedStreamUserId, QStringLiteral("u2"));
    auto* stage = shown<CallTile>(QStringLiteral("voice-stage"));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->model().kind, VoiceTileKind::stream);
    EXPECT_NE(shown(QStringLiteral("voice-strip-tile:u2:video")), nullptr);
    EXPECT_NE(shown(QStringLiteral("voice-strip-tile:me:avatar")), nullptr);
    EXPECT_NE(shown(QStringLiteral("voice-strip")), nullptr);
    shown<ui::ChromeButton>(QStringLiteral("voice-strip-hide"))->activate();
    settle();
    EXPECT_EQ(shown(QStringLiteral("voice-strip")), nullptr);
    EXPECT_NE(shown(QStringLiteral("voice-strip-show")), nullptr);
    EXPECT_GT(shown(QStringLiteral("voice-stage"))->height(), stage->height() - 1);

    // The stage took the keyboard focus when it opened: Escape goes back to the grid.
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return window->focusWidget() == view;
        },
        2s))
        << "the opened stage did not take the keyboard focus";
    QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(shown(QStringLiteral("voice-stage")), nullptr);
    EXPECT_NE(shown(QStringLiteral("voice-tile:u2:stream")), nullptr);
}

// More people than the strip holds: it scrolls, and its scroll bar stays inside the area (the stage gives
// up the room), never below its bottom.
TEST_F(CallViewTest, AnOverflowingStripKeepsItsScrollBarInsideTheArea) {
    show();
    std::vector<contracts::VoiceParticipant> list = people(14);
    list.push_back(person("u20", true));
    auto s = stateIn(QStringLiteral("c1"), list, true);
    s.presence.watchedStreamUserIds = {QStringLiteral("u20")};
    s.focusedStreamUserId = QStringLiteral("u20");
    voice().setState(s);
    settle();
    QWidget* strip = shown(QStringLiteral("voice-strip"));
    ASSERT_NE(strip, nullptr);
    auto* scroll = qobject_cast<QAbstractScrollArea*>(strip);
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(scroll->horizontalScrollBar()->isVisible()) << "14 tiles overflow the strip";
    QWidget* area = strip->parentWidget();
    EXPECT_LE(strip->geometry().bottom(), area->rect().bottom());
    EXPECT_GE(scroll->viewport()->height(), 94) << "the tiles keep their 94.5 high row";
    auto* stage = shown(QStringLiteral("voice-stage"));
    ASSERT_NE(stage, nullptr);
    EXPECT_LE(stage->geometry().bottom() + 12, strip->geometry().top() + 1);
}

// A stream popped out into its own window is not drawn on its tile: the tile says where it is and brings it
// back, and offers no expand.
TEST_F(CallViewTest, APoppedOutStreamShowsWhereItIsAndComesBackFromItsTile) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me"), person("u2", true)}, true);
    s.selfIdentity = QStringLiteral("me");
    s.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    s.poppedOutStreamUserId = QStringLiteral("u2");
    voice().setState(s);
    settle();
    auto* tile = shown<CallTile>(QStringLiteral("voice-tile:u2:stream"));
    ASSERT_NE(tile, nullptr);
    QWidget* placeholder = tile->findChild<QWidget*>(QStringLiteral("tile-popped-out"));
    ASSERT_TRUE(placeholder && placeholder->isVisible());
    EXPECT_FALSE(tile->findChild<QWidget*>(QStringLiteral("tile-expand"))) << "nothing to expand";
    auto* popIn = tile->findChild<QWidget*>(QStringLiteral("tile-pop-in"));
    ASSERT_TRUE(popIn && popIn->isVisible());
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window.get()->grab().save(dir + QStringLiteral("/review_tile_popped_out.png"));
    QWidget* top = popIn->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, popIn->mapTo(top, popIn->rect().center()));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !voice().state().poppedOutStreamUserId;
        },
        5s));
    settle();
    tile = shown<CallTile>(QStringLiteral("voice-tile:u2:stream"));
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->findChild<QWidget*>(QStringLiteral("tile-popped-out"))->isVisible());
}

// Every away member of the server wears the away chip on the tile, not only the user.
TEST_F(CallViewTest, AwayMembersWearTheAwayChipOnTheirTiles) {
    state::ProviderContainer away{std::vector<state::Override>{
        i18n::translatorProvider.overrideWithValue(translator),
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
        net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>()),
        accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedInAsMe>(); }),
        voice::voiceEngineProvider.overrideWith([] { return std::make_shared<DetachedVoiceEngine>(); }),
        voice::afkUsersProvider.overrideWithValue(QSet<QString>{QStringLiteral("u2")})}};
    ui::envOf(window.get()).setContainer(&away);
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me"), person("u2"), person("u3")}, true);
    away.read(voice::voiceControllerProvider.notifier()).setState(s);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("plate-afk:u2")));
    EXPECT_FALSE(shown(QStringLiteral("plate-afk:u3")));
    delete view;
    view = nullptr;
    ui::envOf(window.get()).setContainer(&graph);
}

// Counts paints per tile.
class PaintCounter : public QObject {
public:
    std::map<QString, int> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (QObject* o = watched; o; o = o->parent()) {
                if (auto* tile = qobject_cast<QWidget*>(o); tile && dynamic_cast<CallTile*>(tile)) {
                    ++paints[tile->objectName()];
                    break;
                }
            }
        }
        return false;
    }
};

TEST_F(CallViewTest, ASpeakingRingRepaintsOnlyItsTile) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), people(9), true));
    settle();
    PaintCounter counter;
    for (QWidget* w : view->findChildren<QWidget*>()) w->installEventFilter(&counter);
    settle();
    counter.paints.clear();
    auto s = voice().state();
    s.presence.speakingUserIds = {QStringLiteral("u3")};
    voice().setState(s);
    settle();
    QTest::qWait(20);
    auto* u3 = shown<CallTile>(QStringLiteral("voice-tile:u3:avatar"));
    ASSERT_NE(u3, nullptr);
    EXPECT_EQ(u3->rim().width, 2);
    EXPECT_NE(shown(QStringLiteral("tile-speaking:u3")), nullptr);
    EXPECT_GT(counter.paints[QStringLiteral("voice-tile:u3:avatar")], 0);
    for (const auto& [key, n] : counter.paints) {
        if (key != QLatin1String("voice-tile:u3:avatar")) {
            EXPECT_EQ(n, 0) << key.toStdString();
        }
    }
    // Deafened: nobody is heard speaking.
    s.deafened = true;
    voice().setState(s);
    settle();
    EXPECT_EQ(u3->rim().width, 1);
}

// A camera tile paints the frames pushed into its source, letter-boxed.
TEST_F(CallViewTest, ACameraTilePaintsItsFrames) {
    auto* tile = new CallTile(calls::TileSize::grid, window.get());
    tile->setObjectName(QStringLiteral("voice-tile:u2:video"));
    tile->setGeometry(0, 0, 480, 270);
    auto frames = std::make_shared<voice::VideoFrameSource>();
    tile->setFrames(frames);
    calls::TileFacts facts;
    tile->setModel({person("u2", false, true), VoiceTileKind::video}, facts, false,
                   QStringLiteral("Person u2"), {});
    tile->show();
    settle();
    EXPECT_FALSE(tile->videoBox()->hasPicture());
    QImage frame(360, 640, QImage::Format_RGB32);
    frame.fill(QColor(30, 200, 40));
    frames->push(frame);
    settle();
    ASSERT_TRUE(tile->videoBox()->hasPicture());
    const QImage shot = tile->grab().toImage();
    EXPECT_GT(shot.pixelColor(240, 135).green(), 180);
    EXPECT_NEAR(tile->videoBox()->contentRect().height(), 270, 0.5);
    delete tile;
}

// After the drawn slots change (a stream is watched: pop-out, full screen and the stop group appear), a tap
// on a slot that moved within 500 ms is ignored, but mute, deafen, stop watching and leave always work.
TEST_F(CallViewTest, ControlsBarGuardsOnlyMovedSlotsAfterTheRowChanges) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me"), person("u2", true)}, true);
    voice().setState(s);
    settle();
    auto* bar = shown<calls::CallControlsBar>(QStringLiteral("call-controls"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->settling());
    s.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    voice().setState(s);
    settle();
    ASSERT_TRUE(bar->settling());
    ASSERT_NE(shown(QStringLiteral("call-controls-stop-watching")), nullptr);
    const auto awayAsks = [&] { return gateway->payloads(QStringLiteral("user:update")).size(); };
    const std::size_t asksBefore = awayAsks();
    shown<ui::ChromeButton>(QStringLiteral("call-controls-afk"))->activate();
    settle();
    EXPECT_EQ(awayAsks(), asksBefore);  // moved under the pointer: ignored
    shown<ui::ChromeButton>(QStringLiteral("call-controls-mute"))->activate();
    settle();
    EXPECT_TRUE(voice().state().muted);  // protective: never dropped
    clock.advance(600ms);
    EXPECT_FALSE(bar->settling());
    shown<ui::ChromeButton>(QStringLiteral("call-controls-afk"))->activate();
    settle();
    EXPECT_EQ(awayAsks(), asksBefore + 1);
    // Stop watching right after another change still works.
    shown<ui::ChromeButton>(QStringLiteral("call-controls-stop-watching"))->activate();
    settle();
    EXPECT_TRUE(voice().state().presence.watchedStreamUserIds.empty());
    ASSERT_TRUE(bar->settling());
    shown<ui::ChromeButton>(QStringLiteral("call-controls-disconnect"))->activate();
    settle();
    EXPECT_FALSE(voice().state().active);
}

// A channel that seats a call room says so: its join buttons join "the room" and its leave button leaves it.
TEST_F(CallViewTest, ACallRoomsChannelNamesTheRoomOnJoinAndLeave) {
    contracts::CallRoomPayload room = standupRoom();
    room.url.reset();  // a link from the site's address and the code
    show();
    voice().setState(stateIn(QStringLiteral("c1"), people(2), false));
    settle();
    auto* join = shown<ui::AppButton>(QStringLiteral("voice-join-bar-button"));
    ASSERT_TRUE(join);
    EXPECT_EQ(join->label(), translator.t("voice.call.join"));
    graph.read(calls::callRoomsControllerProvider.notifier()).upsert(room);
    settle();
    EXPECT_EQ(join->label(), translator.t("callRoom.join"));
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    settle();
    auto* leave = shown<ui::ChromeButton>(QStringLiteral("call-controls-disconnect"));
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->tooltipText(), translator.t("callRoom.leave"));
    EXPECT_EQ(calls::voiceLeaveLabel(graph), translator.t("callRoom.leave"));
    // Its invite is the room's link.
    EXPECT_FALSE(shown(QStringLiteral("call-controls-invite")));
    auto* copy = shown<ui::ChromeButton>(QStringLiteral("call-controls-copy-link"));
    ASSERT_TRUE(copy);
    copy->activate();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("/c/StandUp7")));
    // In an ordinary channel the words are the plain ones.
    auto other = stateIn(QStringLiteral("c1"), {person("me")}, true);
    other.active->id = QStringLiteral("c2");
    voice().setState(other);
    EXPECT_EQ(calls::voiceLeaveLabel(graph), translator.t("voice.controls.leave"));
}

// While the session only listens, the microphone's label says why.
TEST_F(CallViewTest, AListenOnlyMicrophoneSaysWhy) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me")}, true);
    s.listenOnly = true;
    s.listenOnlyReason = QStringLiteral("no_speak");
    voice().setState(s);
    settle();
    auto* mic = shown<calls::CallCircle>(QStringLiteral("call-controls-mute"));
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->label().value_or(QString()), translator.t("voice.listenOnly.noSpeak"));
    s.listenOnly = false;
    s.muted = true;
    voice().setState(s);
    settle();
    mic = shown<calls::CallCircle>(QStringLiteral("call-controls-mute"));
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->label().value_or(QString()), translator.t("voice.unmute"));
}

// A bar narrower than its row draws the whole row scaled down to fit, centred; a wide bar draws it at its
// own size. Taps still reach the scaled buttons.
TEST_F(CallViewTest, ATooWideControlsRowShrinksUniformlyToFit) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me"), person("u2", true)}, true);
    s.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    voice().setState(s);
    settle();
    auto* bar = shown<calls::CallControlsBar>(QStringLiteral("call-controls"));
    ASSERT_NE(bar, nullptr);
    auto* pill = bar->findChild<QWidget*>(QStringLiteral("call-controls-pill"));
    EXPECT_EQ(bar->rowScale(), 1.0);
    EXPECT_EQ(shown(QStringLiteral("call-controls-mute"))->width(), 44);
    const int natural = pill->width();
    view->resize(natural - 120, 800);
    settle();
    EXPECT_LT(bar->rowScale(), 1.0);
    EXPECT_LE(pill->width(), bar->width());
    EXPECT_GE(pill->x(), 0);
    EXPECT_LT(shown(QStringLiteral("call-controls-mute"))->width(), 44);
    EXPECT_EQ(shown(QStringLiteral("call-controls-mute"))->width(),
              shown(QStringLiteral("call-controls-mute"))->height());
    clock.advance(600ms);
    shown<ui::ChromeButton>(QStringLiteral("call-controls-mute"))->activate();
    settle();
    EXPECT_TRUE(voice().state().muted);
    view->resize(1280, 800);
    settle();
    EXPECT_EQ(bar->rowScale(), 1.0);
    EXPECT_EQ(shown(QStringLiteral("call-controls-mute"))->width(), 44);
}

// A watched stream that ended leaves a card in its place naming the streamer; closing it removes the tile.
TEST_F(CallViewTest, AnEndedStreamLeavesItsCardUntilClosed) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true);
    s.presence.endedStreamUserIds = {QStringLiteral("u2")};
    voice().setState(s);
    settle();
    auto* tile = shown(QStringLiteral("voice-tile:u2:streamEnded"));
    ASSERT_TRUE(tile) << "tiles: " << tiles().size();
    auto* card = tile->findChild<QWidget*>(QStringLiteral("stream-ended-card"));
    ASSERT_TRUE(card && card->isVisible());
    auto* line = tile->findChild<ui::TextBox*>(QStringLiteral("stream-ended:u2"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), translator.t("voice.stream.ended"));
    EXPECT_EQ(tile->findChild<ui::TextBox*>(QStringLiteral("stream-ended-name"))->text(), "u2")
        << "the tile's name: the username without an open server";
    // Closing goes to the engine (absent here, which says so); its presence then drops the tile.
    LogCapture log;
    tile->findChild<ui::ChromeButton*>(QStringLiteral("stream-ended-close"))->activate();
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("voice.dismissEndedStream not available")));
    s.presence.endedStreamUserIds = {};
    voice().setState(s);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("voice-tile:u2:streamEnded")));
}

TEST(StreamEndedLine, NamesTheLengthWhenKnown) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    EXPECT_EQ(calls::streamEndedLine(tr, std::nullopt), tr.t("voice.stream.ended"));
    EXPECT_EQ(calls::streamEndedLine(tr, std::chrono::milliseconds(3600000)),
              tr.t("voice.stream.endedFor", {{"length", QStringLiteral("1:00:00")}}));
    EXPECT_EQ(calls::streamEndedLine(tr, std::chrono::milliseconds(7000)),
              tr.t("voice.stream.endedFor", {{"length", QStringLiteral("0:07")}}));
}

// Without the right to invite, the invite circle is greyed out and still tells what it is.
TEST_F(CallViewTest, WithoutTheInviteRightTheInviteCircleKeepsItsTooltip) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me")}, true));
    settle();
    auto* invite = shown<ui::ChromeButton>(QStringLiteral("call-controls-invite"));
    ASSERT_TRUE(invite);
    EXPECT_FALSE(invite->enabledForTap());
    EXPECT_EQ(invite->toolTip(), ui::plainToolTip(translator.t("voice.controls.invite")));
}

// A device list without cameras greys the camera circle out with its hint; before any list it works.
TEST_F(CallViewTest, WithoutACameraListedTheCameraCircleIsOff) {
    calls::noCameraReader.set([](state::ProviderContainer&) { return true; });
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me")}, true));
    settle();
    auto* camera = shown<ui::ChromeButton>(QStringLiteral("call-controls-camera"));
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->enabledForTap());
    EXPECT_EQ(camera->toolTip(), ui::plainToolTip(translator.t("voice.camera.none")));
    calls::noCameraReader.reset();
    auto s = voice().state();
    s.muted = true;  // any change rebuilds the bar
    voice().setState(s);
    settle();
    EXPECT_TRUE(shown<ui::ChromeButton>(QStringLiteral("call-controls-camera"))->enabledForTap());
}

// The confirmation turns the camera on only when it is still off when the user confirms.
TEST_F(CallViewTest, CameraConfirmationSwitchesOnOnlyIfStillOff) {
    show();
    for (const bool cameOnMeanwhile : {false, true}) {
        LogCapture log;
        bool cameraOn = false;
        calls::requestCameraOn(graph, view, [&] { return cameraOn; });
        settle();
        ASSERT_NE(shown(QStringLiteral("camera-confirm")), nullptr);
        EXPECT_NE(shown(QStringLiteral("camera-confirm-preview")), nullptr);
        cameraOn = cameOnMeanwhile;
        auto* on = shown<ui::ChromeButton>(QStringLiteral("camera-confirm-on"));
        on->activate();
        on->activate();  // a second press while closing
        settle();
        spinUntil([&] { return shown(QStringLiteral("camera-confirm")) == nullptr; }, 2s);
        settle();
        EXPECT_EQ(log.matching(QStringLiteral("voice.toggleCamera")).size(), cameOnMeanwhile ? 0 : 1)
            << cameOnMeanwhile;
    }
    // On: turned off at once, without a dialog.
    LogCapture log;
    calls::requestCameraOn(graph, view, [] { return true; });
    settle();
    EXPECT_EQ(shown(QStringLiteral("camera-confirm")), nullptr);
    EXPECT_EQ(log.matching(QStringLiteral("voice.toggleCamera")).size(), 1);
}

// The own share is hidden from the user at first: the tile offers to show it, and its corner hides it again.
TEST_F(CallViewTest, TheOwnStreamTileIsShownAndHiddenByTheUser) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me", true), person("u2")}, true));
    settle();
    auto* offer = shown<ui::ChromeButton>(QStringLiteral("own-stream-show"));
    ASSERT_NE(offer, nullptr) << "the own stream starts hidden";
    offer->activate();
    settle();
    EXPECT_TRUE(voice().state().ownStreamShown);
    EXPECT_EQ(shown(QStringLiteral("own-stream-show")), nullptr);
    auto* hide = window->findChild<ui::ChromeButton*>(QStringLiteral("tile-hide-own-stream"));
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->tooltipText(), translator.t("voice.stream.ownHide"));
    hide->activate();
    settle();
    EXPECT_FALSE(voice().state().ownStreamShown);
    EXPECT_NE(shown(QStringLiteral("own-stream-show")), nullptr);
}

// The own hidden stream says so over its offer; offered and ended streams lay the ground over the avatar.
TEST_F(CallViewTest, TheOwnHiddenStreamSaysSoAndOfferedStreamsDimTheirAvatar) {
    show();
    voice().setState(stateIn(QStringLiteral("c1"), {person("me", true), person("u2", true)}, true));
    settle();
    auto* own = shown<CallTile>(QStringLiteral("voice-tile:me:streamPreview"));
    ASSERT_NE(own, nullptr);
    auto* title = own->findChild<ui::TextBox*>(QStringLiteral("tile-offer-title"));
    ASSERT_TRUE(title && title->isVisible());
    EXPECT_EQ(title->text(), translator.t("voice.stream.ownHidden"));
    auto* offer = own->findChild<QWidget*>(QStringLiteral("own-stream-show"));
    ASSERT_TRUE(offer && offer->isVisible());
    EXPECT_LE(title->geometry().bottom(), offer->geometry().top() - 10) << "the title stands above the offer";
    EXPECT_FALSE(shown<CallTile>(QStringLiteral("voice-tile:u2:streamPreview"))
                     ->findChild<QWidget*>(QStringLiteral("tile-offer-title"))
                     ->isVisible())
        << "someone else's offer has no title";
    // The ground over the avatar: the avatar's middle is darker than on a plain avatar tile.
    auto* other = shown<CallTile>(QStringLiteral("voice-tile:u2:streamPreview"));
    auto* scrim = other->findChild<QWidget*>(QStringLiteral("tile-scrim"));
    ASSERT_TRUE(scrim && scrim->isVisible());
    EXPECT_EQ(scrim->geometry(), other->rect());
    auto* plainTile = new CallTile(calls::TileSize::grid, window.get());
    plainTile->setGeometry(0, 0, other->width(), other->height());
    plainTile->setModel({person("u2"), VoiceTileKind::avatar}, calls::TileFacts{}, false,
                        QStringLiteral("Person u2"), {});
    plainTile->show();
    settle();
    EXPECT_FALSE(plainTile->findChild<QWidget*>(QStringLiteral("tile-scrim"))->isVisible());
    // Between the avatar's centre and its edge, where the watch button does not lie.
    const QPoint at(other->width() / 2 - 25, other->height() / 2 - 25);
    const QColor plain = plainTile->grab().toImage().pixelColor(at);
    const QColor dimmed = other->grab().toImage().pixelColor(at);
    EXPECT_NE(plain, dimmed) << "the scrim lies over the avatar";
    delete plainTile;
}

// With the mouse, the three dots open the menu on the press, where the user presses; the release does not
// open it again.
TEST_F(CallViewTest, TheTilesThreeDotsOpenTheMenuOnThePress) {
    auto* tile = new CallTile(calls::TileSize::grid, window.get());
    tile->setGeometry(0, 0, 480, 270);
    calls::TileFacts facts;
    facts.selfId = QStringLiteral("me");
    std::vector<QString> opened;
    calls::TileActions actions;
    actions.participantMenu = [&opened](const QString& id, const QString&, QPoint) { opened.push_back(id); };
    tile->setActions(actions);
    tile->setModel({person("u2"), VoiceTileKind::avatar}, facts, false, QStringLiteral("Person u2"), {});
    tile->show();
    settle();
    QWidget* top = tile->window();
    QTest::mouseMove(top->windowHandle(), tile->mapTo(top, QPoint(240, 135)));
    settle();
    auto* more = tile->findChild<QWidget*>(QStringLiteral("tile-more"));
    ASSERT_TRUE(more && more->isVisible()) << "hovered: the corner shows";
    const QPoint at = more->mapTo(top, more->rect().center());
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    ASSERT_EQ(opened.size(), 1u) << "opened on the press";
    EXPECT_EQ(opened[0], QStringLiteral("u2"));
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(opened.size(), 1u) << "the release does not open it again";
    // The next press opens it again.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(opened.size(), 2u);
    delete tile;
}

// A grid tile of someone else's avatar, shown at 480 by 270.
class CallTileTest : public CallViewTest {
protected:
    CallTile* shownAvatarTile(const calls::TileFacts& facts) {
        auto* tile = new CallTile(calls::TileSize::grid, window.get());
        tile->setGeometry(0, 0, 480, 270);
        tile->setModel({person("u2"), VoiceTileKind::avatar}, facts, false, QStringLiteral("Person u2"), {});
        tile->show();
        settle();
        return tile;
    }
};

// A corner button reached with the keyboard wears a focus ring beside it in the corner; the corner made
// again (the tile's model changed) takes button and ring away together and offers its buttons anew.
TEST_F(CallTileTest, TheCornerIsMadeAgainWhileOneOfItsButtonsHasTheKeyboardFocus) {
    calls::TileFacts facts;
    facts.selfId = QStringLiteral("me");
    auto* tile = shownAvatarTile(facts);
    QWidget* top = tile->window();
    top->activateWindow();
    QTest::mouseMove(top->windowHandle(), tile->mapTo(top, QPoint(240, 135)));
    settle();
    auto* more = tile->findChild<QWidget*>(QStringLiteral("tile-more"));
    ASSERT_TRUE(more && more->isVisible());
    for (int i = 0; i < 20 && QApplication::focusWidget() != more; ++i) {
        QTest::keyClick(top->windowHandle(), Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), more) << "Tab reaches the three dots";
    ASSERT_TRUE(tile->findChild<QWidget*>(QStringLiteral("chrome-focus-ring")));
    tile->setModel({person("u2"), VoiceTileKind::avatar}, facts, true, QStringLiteral("Person u2"), {});
    settle();
    EXPECT_FALSE(tile->findChild<QWidget*>(QStringLiteral("chrome-focus-ring")));
    EXPECT_TRUE(tile->findChild<QWidget*>(QStringLiteral("tile-more")));
    delete tile;
}

// A stream is fitted inside its tile whole, with plain bands; someone's camera keeps its blurred bands.
TEST_F(CallViewTest, AStreamIsFittedInsideItsTileWithPlainBands) {
    auto* tile = new CallTile(calls::TileSize::grid, window.get());
    tile->setGeometry(0, 0, 480, 270);
    auto frames = std::make_shared<voice::VideoFrameSource>();
    tile->setFrames(frames);
    tile->setModel({person("u2", true), VoiceTileKind::stream}, calls::TileFacts{}, false,
                   QStringLiteral("Person u2"), {});
    tile->show();
    settle();
    QImage frame(400, 400, QImage::Format_RGB32);
    frame.fill(QColor(230, 20, 20));
    frames->push(frame);
    settle();
    ASSERT_TRUE(tile->videoBox()->hasPicture());
    EXPECT_NEAR(tile->videoBox()->contentRect().width(), 270, 0.5) << "contained: the whole square shows";
    const QImage shot = tile->grab().toImage();
    EXPECT_GT(shot.pixelColor(240, 135).red(), 200);
    EXPECT_LT(shot.pixelColor(40, 135).red(), 120) << "the band beside the picture is not the picture";
    // Someone's camera: the bands carry the blurred picture.
    tile->setModel({person("u2", false, true), VoiceTileKind::video}, calls::TileFacts{}, false,
                   QStringLiteral("Person u2"), {});
    frames->push(frame);
    settle();
    EXPECT_GT(tile->grab().toImage().pixelColor(40, 135).red(), 120);
    delete tile;
}

// The own camera is mirrored while it faces the user, not after a switch to a camera facing away.
TEST_F(CallViewTest, TheOwnCameraIsMirroredOnlyWhileItFacesTheUser) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me", false, true), person("u2", false, true)}, true);
    s.selfIdentity = QStringLiteral("me");
    s.camera.enabled = true;
    s.camera.frontFacing = true;
    voice().setState(s);
    settle();
    auto* own = shown<CallTile>(QStringLiteral("voice-tile:me:video"));
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->videoBox()->mirror());
    EXPECT_FALSE(shown<CallTile>(QStringLiteral("voice-tile:u2:video"))->videoBox()->mirror());
    s.camera.frontFacing = false;
    voice().setState(s);
    settle();
    EXPECT_FALSE(shown<CallTile>(QStringLiteral("voice-tile:me:video"))->videoBox()->mirror());
}

// With motion, the corner fades in and out over 150 ms (and takes no press once gone); the speaking ring
// and rim come on over the same time.
TEST_F(CallTileTest, TheRevealTheRimAndTheRingChangeOver150Ms) {
    calls::TileFacts facts;
    facts.selfId = QStringLiteral("me");
    auto* tile = shownAvatarTile(facts);
    ui::setReducedMotion(false);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(tile, &enter);
    settle();
    auto* corner = tile->findChild<QWidget*>(QStringLiteral("tile-more"))->parentWidget();
    EXPECT_TRUE(corner->isVisible());
    clock.advance(75ms);
    settle();
    EXPECT_GT(tile->reveal(), 0.0);
    EXPECT_LT(tile->reveal(), 1.0) << "half way";
    clock.advance(100ms);
    settle();
    EXPECT_EQ(tile->reveal(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tile, &leave);
    clock.advance(75ms);
    settle();
    EXPECT_TRUE(corner->isVisible()) << "still fading out";
    clock.advance(100ms);
    settle();
    EXPECT_FALSE(corner->isVisible()) << "gone: presses pass through";

    tile->setSpeaking(true);
    clock.advance(75ms);
    settle();
    EXPECT_GT(tile->speakingLevel(), 0.0);
    EXPECT_LT(tile->speakingLevel(), 1.0);
    EXPECT_GT(tile->rim().width, 1.0);
    EXPECT_LT(tile->rim().width, 2.0);
    clock.advance(100ms);
    settle();
    EXPECT_EQ(tile->rim().width, 2.0);
    ui::setReducedMotion(true);
    delete tile;
}

}  // namespace
}  // namespace talemo::test

// ---- the phone layouts

namespace talemo::test {
namespace {

TEST(PhoneCallGrid, TileWidthFollowsTheRoomAndTheRows) {
    // One tile: the width less the margins, or the height at 16:9, at most 1280.
    EXPECT_NEAR(calls::phoneGridTileWidth(1, QSizeF(390, 800)), 366, 0.01);
    EXPECT_NEAR(calls::phoneGridTileWidth(1, QSizeF(3000, 900)), 1280, 0.01);
    // Three tiles: two columns for both rows.
    EXPECT_NEAR(calls::phoneGridTileWidth(3, QSizeF(390, 800)), (366 - 8) / 2.0, 0.01);
    // A very short area: the height decides; nothing below 0.
    EXPECT_NEAR(calls::phoneGridTileWidth(2, QSizeF(800, 124)), 100 * 16.0 / 9.0, 0.01);
    EXPECT_EQ(calls::phoneGridTileWidth(4, QSizeF(300, 10)), 0);
}

class PhoneCallViewTest : public CallViewTest {
protected:
    void SetUp() override {
        CallViewTest::SetUp();
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    }
    QRect box(const QString& key) const {
        QWidget* w = shown(key);
        return w ? QRect(w->mapTo(window.get(), QPoint()), w->size()) : QRect();
    }
};

TEST_F(PhoneCallViewTest, ThreeTilesStandTwoAndOneWithTheLoneTileCentred) {
    show();
    ASSERT_TRUE(view->phoneTiles());
    voice().setState(stateIn(QStringLiteral("c1"), people(3), true));
    settle();
    const QRect a = box(QStringLiteral("voice-tile:u1:avatar"));
    const QRect b = box(QStringLiteral("voice-tile:u2:avatar"));
    const QRect c = box(QStringLiteral("voice-tile:u3:avatar"));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a.top(), b.top());
    EXPECT_NEAR(a.width(), c.width(), 1);
    EXPECT_NEAR(b.left() - a.right(), 9, 1);  // 8 between
    EXPECT_NEAR(c.center().x(),
                view->phoneTiles()->mapTo(window.get(), view->phoneTiles()->rect().center()).x(), 1);
    EXPECT_NEAR(a.height(), a.width() * 9.0 / 16.0, 1);
    EXPECT_FALSE(shown(QStringLiteral("voice-grid"))) << "the desktop grid stays away";
}

TEST_F(PhoneCallViewTest, AFocusedStreamFillsTheStageAndThePillShowsTheStrip) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me"), person("u2", true), person("u3")}, true);
    s.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    s.focusedStreamUserId = QStringLiteral("u2");
    voice().setState(s);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("voice-tile:u2:stream")));
    EXPECT_FALSE(shown(QStringLiteral("voice-strip-tile:me:avatar"))) << "the strip starts hidden";
    auto* label = shown<ui::TextBox>(QStringLiteral("voice-strip-toggle-label"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), translator.plural("voice.stream.showParticipants", 2));
    EXPECT_TRUE(shown(QStringLiteral("voice-strip-caret-up")));
    shown<ui::ChromeButton>(QStringLiteral("voice-strip-toggle"))->activate();
    settle();
    EXPECT_TRUE(voice().state().focusedStripVisible);
    EXPECT_TRUE(shown(QStringLiteral("voice-strip-tile:me:avatar")));
    EXPECT_TRUE(shown(QStringLiteral("voice-strip-caret-down")));
    EXPECT_EQ(shown<ui::TextBox>(QStringLiteral("voice-strip-toggle-label"))->text(),
              translator.t("voice.stream.hideParticipants"));
    // The focused tile collapses from its own control.
    auto* stage = shown(QStringLiteral("voice-tile:u2:stream"));
    ASSERT_TRUE(stage);
    stage->findChild<ui::ChromeButton*>(QStringLiteral("tile-expand"))->activate();
    settle();
    EXPECT_FALSE(voice().state().focusedStreamUserId);
}

TEST_F(PhoneCallViewTest, APoppedOutStreamOffersToComeBackAndNoExpand) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me"), person("u2", true)}, true);
    s.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    s.poppedOutStreamUserId = QStringLiteral("u2");
    voice().setState(s);
    settle();
    auto* tile = shown(QStringLiteral("voice-tile:u2:stream"));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->findChild<QWidget*>(QStringLiteral("phone-tile-pop-in")));
    EXPECT_FALSE(tile->findChild<QWidget*>(QStringLiteral("tile-expand")));
    EXPECT_TRUE(tile->findChild<QWidget*>(QStringLiteral("tile-stop-watching")));
    EXPECT_TRUE(tile->findChild<QWidget*>(QStringLiteral("tile-more")));
}

// The own stream's tile counts from the stream's start, once a second; an unreadable start shows no time.
TEST_F(PhoneCallViewTest, TheOwnStreamTileCountsFromTheStreamsStart) {
    show();
    auto me = person("me", true);
    contracts::VoiceStreamState stream;
    stream.streamId = QStringLiteral("s1");
    stream.startedAt =
        QDateTime::fromMSecsSinceEpoch(clock.wallNowMs() - 3725000, Qt::UTC).toString(Qt::ISODateWithMs);
    me.stream = stream;
    auto s = stateIn(QStringLiteral("c1"), {me, person("u2")}, true);
    s.ownStreamShown = true;
    voice().setState(s);
    settle();
    auto* text = shown<ui::TextBox>(QStringLiteral("phone-tile-self-clock-text"));
    ASSERT_TRUE(text) << "own stream tile";
    EXPECT_EQ(text->text(), translator.t("voice.share.selfLive", {{"time", QStringLiteral("1:02:05")}}));
    clock.advance(std::chrono::seconds(2));
    settle();
    EXPECT_EQ(text->text(), translator.t("voice.share.selfLive", {{"time", QStringLiteral("1:02:07")}}));
}

// The phone's own live stream tile: its controls stand in order (the preset plate, the settings chip, the
// stop pill, the hide glyph, the expand glyph), the settings chip in its compact form without a label.
TEST_F(PhoneCallViewTest, TheOwnLiveStreamControlsStandInOrderWithTheSettingsChip) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me", true), person("u2")}, true);
    s.selfIdentity = QStringLiteral("me");
    s.ownStreamShown = true;
    s.screenShare.live = true;
    s.screenShare.preset = QStringLiteral("1080p");
    s.screenShare.fps = 30;
    voice().setState(s);
    settle();
    auto* chip = shown<ui::ChromeButton>(QStringLiteral("stage-stream-settings"));
    ASSERT_TRUE(chip);
    EXPECT_GE(chip->height(), 24);
    EXPECT_EQ(chip->toolTip(), ui::plainToolTip(translator.t("voice.share.reconfigure")));
    EXPECT_LT(chip->width(), 40);  // the gear alone, without the label
    const QStringList order = {QStringLiteral("phone-tile-share-quality"),
                               QStringLiteral("stage-stream-settings"),
                               QStringLiteral("phone-tile-stop-share"),
                               QStringLiteral("tile-hide-own-stream"), QStringLiteral("tile-expand")};
    int x = -1;
    for (const QString& key : order) {
        const QRect r = box(key);
        ASSERT_FALSE(r.isNull()) << key.toStdString();
        EXPECT_GT(r.x(), x) << key.toStdString();
        x = r.x();
    }
}

// The own camera's tile is mirrored only while the camera faces the user; other people's never.
TEST_F(PhoneCallViewTest, OnlyTheOwnFrontCameraTileIsMirrored) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me", false, true), person("u2", false, true)}, true);
    s.camera.enabled = true;
    s.camera.frontFacing = true;
    voice().setState(s);
    settle();
    auto videoOf = [&](const char* key) -> calls::AdaptiveVideoBox* {
        QWidget* tile = shown(QString::fromLatin1(key));
        if (!tile) return nullptr;
        for (QObject* child : tile->children())
            if (auto* box = dynamic_cast<calls::AdaptiveVideoBox*>(child)) return box;
        return nullptr;
    };
    ASSERT_TRUE(videoOf("voice-tile:me:video"));
    ASSERT_TRUE(videoOf("voice-tile:u2:video"));
    EXPECT_TRUE(videoOf("voice-tile:me:video")->mirror());
    EXPECT_TRUE(videoOf("voice-tile:me:video")->fill()) << "the own camera fills its tile";
    EXPECT_FALSE(videoOf("voice-tile:u2:video")->mirror());
    EXPECT_FALSE(videoOf("voice-tile:u2:video")->fill());
    // The back camera: the own picture is shown as it is.
    s.camera.frontFacing = false;
    voice().setState(s);
    settle();
    ASSERT_TRUE(videoOf("voice-tile:me:video"));
    EXPECT_FALSE(videoOf("voice-tile:me:video")->mirror());
}

TEST_F(PhoneCallViewTest, ReviewPicture) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    ui::loadAppFonts();
    window->resize(390, 800);
    show();
    view->setGeometry(0, 0, 390, 800);
    auto muted = person("u3");
    muted.muted = true;
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2", true), muted}, true));
    settle();
    window->grab().save(dir + QStringLiteral("/call_view_phone_grid.png"));
    auto s = voice().state();
    s.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    s.focusedStreamUserId = QStringLiteral("u2");
    s.focusedStripVisible = true;
    voice().setState(s);
    settle();
    window->grab().save(dir + QStringLiteral("/call_view_phone_stage.png"));
    // In push-to-talk mode the hold-to-talk control sits above the bar.
    ASSERT_TRUE(spinUntil([&] { return graph.read(preferences::settingsControllerProvider).hydrated; }));
    graph.read(preferences::settingsControllerProvider.notifier()).setVoiceMode(QStringLiteral("ptt"));
    settle();
    window->grab().save(dir + QStringLiteral("/call_view_phone_hold_to_talk.png"));
}

// The phone's voice channel page offers hold-to-talk in push-to-talk mode once the user is in this channel:
// held, the microphone is held open; before joining, and in voice-activity mode, it is not there.
TEST_F(PhoneCallViewTest, HoldToTalkShowsWhileJoinedHereInPushToTalk) {
    show();
    // After the settings have loaded, which would put the stored mode back.
    ASSERT_TRUE(spinUntil([&] { return graph.read(preferences::settingsControllerProvider).hydrated; }));
    graph.read(preferences::settingsControllerProvider.notifier()).setVoiceMode(QStringLiteral("ptt"));
    voice().setState(stateIn(QStringLiteral("c1"), people(2), false));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("mobile-ptt-hold"))) << "not joined here yet";
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    settle();
    auto* hold = shown<calls::MobilePttHold>(QStringLiteral("mobile-ptt-hold"));
    ASSERT_TRUE(hold);
    EXPECT_GT(hold->height(), 0);
    EXPECT_LT(box(QStringLiteral("mobile-ptt-hold")).bottom(), box(QStringLiteral("call-controls")).top())
        << "above the controls bar";
    QTest::mousePress(hold, Qt::LeftButton, {}, hold->rect().center());
    EXPECT_TRUE(hold->held());
    QTest::mouseRelease(hold, Qt::LeftButton, {}, hold->rect().center());
    EXPECT_FALSE(hold->held());
    QTest::mousePress(hold, Qt::LeftButton, {}, hold->rect().center());
    voice().setState(stateIn(QStringLiteral("c1"), people(2), false));
    settle();
    EXPECT_FALSE(hold->held()) << "leaving ends the hold";
    EXPECT_FALSE(shown(QStringLiteral("mobile-ptt-hold")));
    graph.read(preferences::settingsControllerProvider.notifier()).setVoiceMode(QStringLiteral("vad"));
    voice().setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2")}, true));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("mobile-ptt-hold")));
}

// With a mouse, a phone tile's more button opens the participant menu on the press, where the pointer is;
// the tap that follows opens nothing more.
TEST_F(CallViewTest, APhoneTilesMoreButtonOpensTheMenuOnThePress) {
    auto* tile = new calls::PhoneCallTile(false, window.get());
    tile->setGeometry(0, 0, 480, 270);
    calls::PhoneTileFacts facts;
    facts.selfId = QStringLiteral("me");
    std::vector<std::pair<QString, QPoint>> opened;
    calls::PhoneTileActions actions;
    actions.participantMenu = [&opened](const QString& id, const QString&, QPoint at) {
        opened.emplace_back(id, at);
    };
    tile->set({person("u2"), VoiceTileKind::avatar}, facts, false, QStringLiteral("Person u2"), {}, nullptr,
              actions);
    tile->show();
    settle();
    auto* more = tile->findChild<ui::ChromeButton*>(QStringLiteral("tile-more"));
    ASSERT_TRUE(more);
    const QPointF at(3, 4);
    const QPoint global = more->mapToGlobal(at.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, at, more->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(more, &press);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, QStringLiteral("u2"));
    EXPECT_EQ(opened[0].second, global);
    QMouseEvent release(QEvent::MouseButtonRelease, at, more->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(more, &release);
    EXPECT_EQ(opened.size(), 1u);
    delete tile;
}

// The own stream's viewers plate shows the viewers' pictures, each avatar on a dark ring that sets it off
// from the plate and from its neighbour; a viewer without a picture shows the initial.
TEST_F(CallViewTest, TheViewersPlateShowsPicturesOnRings) {
    const auto before = ui::avatarPictureLoader.registered();
    ui::avatarPictureLoader.set([](const QString& url, int pixels, std::function<void(QImage)> done) {
        QImage picture(pixels, pixels, QImage::Format_ARGB32);
        picture.fill(url == QLatin1String("pic:ann") ? QColor(220, 20, 20) : QColor(Qt::transparent));
        done(picture);
    });
    auto* tile = new calls::PhoneCallTile(false, window.get());
    tile->setGeometry(0, 0, 480, 270);
    calls::PhoneTileFacts facts;
    facts.selfId = QStringLiteral("me");
    facts.ownShareLive = true;
    facts.ownViewers = 3;
    facts.ownViewersFound = {{QStringLiteral("Ann"), QStringLiteral("pic:ann")}, {QStringLiteral("Bob"), {}}};
    tile->set({person("me", true), VoiceTileKind::stream}, facts, false, QStringLiteral("Me"), {}, nullptr,
              {});
    tile->show();
    settle();
    auto* group = tile->findChild<QWidget*>(QStringLiteral("phone-tile-viewer-avatars"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->size(), QSize(14 + 20, 20));
    const QPoint g = group->mapTo(tile, QPoint());
    const QImage shot = tile->grab().toImage();
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        shot.save(dir + QStringLiteral("/call_view_phone_viewers_plate.png"));
    const int mid = g.y() + 10;
    const QColor first = shot.pixelColor(g.x() + 7, mid);
    EXPECT_GT(first.red(), 180);
    EXPECT_LT(first.green(), 60) << "Ann's picture";
    EXPECT_LT(shot.pixelColor(g.x() + 28, mid).red(), 180) << "Bob's initial, not a picture";
    // The ring: darker just outside the first avatar than farther out on the plate.
    EXPECT_LT(shot.pixelColor(g.x() - 1, mid).lightness() + 4, shot.pixelColor(g.x() - 4, mid).lightness());
    delete tile;
    ui::avatarPictureLoader.set(before);
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

// The confirmation names the camera it will use; with several, another one picked there is stored at once.
// A device list that holds no camera opens no dialog at all.
TEST_F(CallViewTest, CameraConfirmationNamesTheCameraAndStoresAnotherPick) {
    show();
    std::vector<calls::CameraEntry> cameras{{QStringLiteral("cam-a"), QStringLiteral("Front")},
                                            {QStringLiteral("cam-b"), QString()}};
    calls::cameraListReader.set([&](state::ProviderContainer&) { return cameras; });
    ASSERT_TRUE(spinUntil([&] { return graph.read(preferences::settingsControllerProvider).hydrated; }));
    graph.read(preferences::settingsControllerProvider.notifier()).setCameraDeviceId(std::nullopt);
    calls::requestCameraOn(graph, view, [] { return false; });
    settle();
    auto* field = shown<ui::AppSelectField>(QStringLiteral("camera-confirm-device"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value().toString(), QStringLiteral("cam-a"));  // nothing stored: the first
    field->button()->activate();
    settle();
    auto* second = shown<ui::ChromeButton>(QStringLiteral("settings-select-option:1"));
    ASSERT_TRUE(second);
    second->activate();
    settle();
    EXPECT_EQ(graph.read(preferences::settingsControllerProvider).cameraDeviceId, QStringLiteral("cam-b"));
    shown<ui::ChromeButton>(QStringLiteral("camera-confirm-cancel"))->activate();
    spinUntil([&] { return shown(QStringLiteral("camera-confirm")) == nullptr; }, 2s);

    // One camera: its name, read-only.
    cameras.resize(1);
    std::function<void()> listChanged;
    calls::cameraListWatcher.set([&](state::ProviderContainer&, std::function<void()> onChange) {
        listChanged = std::move(onChange);
        return state::ProviderSubscription();
    });
    calls::requestCameraOn(graph, view, [] { return false; });
    settle();
    auto* one = shown<ui::TextBox>(QStringLiteral("camera-confirm-device"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->text(), QStringLiteral("Front"));
    // A second camera is plugged in while the dialog is open: it offers the choice at once.
    cameras.push_back({QStringLiteral("cam-c"), QStringLiteral("Desk")});
    ASSERT_TRUE(listChanged);
    listChanged();
    settle();
    auto* choice = dynamic_cast<ui::AppSelectField*>(shown(QStringLiteral("camera-confirm-device")));
    ASSERT_TRUE(choice) << "the dialog follows the device list";
    EXPECT_EQ(choice->value().toString(), QStringLiteral("cam-a"))
        << "the stored pick is not listed: the first";
    // And back to one.
    cameras.resize(1);
    listChanged();
    settle();
    ASSERT_TRUE(shown(QStringLiteral("camera-confirm-device")));
    EXPECT_TRUE(dynamic_cast<ui::TextBox*>(shown(QStringLiteral("camera-confirm-device"))))
        << "one camera: its name, read-only";
    calls::cameraListWatcher.reset();
    shown<ui::ChromeButton>(QStringLiteral("camera-confirm-cancel"))->activate();
    spinUntil([&] { return shown(QStringLiteral("camera-confirm")) == nullptr; }, 2s);

    // Listed and none there: nothing happens.
    calls::noCameraReader.set([](state::ProviderContainer&) { return true; });
    LogCapture log;
    calls::requestCameraOn(graph, view, [] { return false; });
    settle();
    EXPECT_EQ(shown(QStringLiteral("camera-confirm")), nullptr);
    EXPECT_TRUE(log.matching(QStringLiteral("voice.toggleCamera")).empty());
    calls::noCameraReader.reset();
    calls::cameraListReader.reset();
}

}  // namespace
}  // namespace talemo::test

#include "features/calls/common/camera_preview_box.h"

namespace talemo::test {
namespace {

// The confirmation shows the camera it would turn on live: the default camera while the stored one is not
// listed, the picked one once picked (the first preview released); its pictures are painted; closing
// releases the camera before the call opens it. Without a preview the frame says the camera failed.
TEST_F(CallViewTest, CameraConfirmationPreviewsTheCameraLive) {
    show();
    auto client = std::make_shared<PreviewClient>();
    voice::ownMediaClientFactory.set([client](voice::VoiceTransport*) { return client; });
    std::vector<calls::CameraEntry> cameras{{QStringLiteral("cam-a"), QStringLiteral("Front")},
                                            {QStringLiteral("cam-b"), QStringLiteral("Side")}};
    calls::cameraListReader.set([&](state::ProviderContainer&) { return cameras; });
    ASSERT_TRUE(spinUntil([&] { return graph.read(preferences::settingsControllerProvider).hydrated; }));
    graph.read(preferences::settingsControllerProvider.notifier()).setCameraDeviceId(QStringLiteral("gone"));
    LogCapture log;
    calls::requestCameraOn(graph, view, [] { return false; });
    ASSERT_TRUE(spinUntil([&] { return client->previews.size() == 1; }, 2s));
    settle();
    ASSERT_NE(shown(QStringLiteral("camera-confirm-capture:")), nullptr) << "the default camera";
    EXPECT_FALSE(client->previews[0]->capture().sourceId.has_value());
    auto* video = shown<calls::AdaptiveVideoBox>(QStringLiteral("camera-preview-video"));
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->mirror());
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    client->previews[0]->frames()->push(red);
    ASSERT_TRUE(spinUntil([&] { return video->hasPicture(); }, 2s));
    settle();
    const QImage picture = window->grab().toImage();
    const QPoint middle = video->mapTo(window.get(), video->rect().center());
    EXPECT_GT(qRed(picture.pixel(middle * picture.devicePixelRatio())), 200);

    auto* field = shown<ui::AppSelectField>(QStringLiteral("camera-confirm-device"));
    ASSERT_TRUE(field);
    field->button()->activate();
    settle();
    shown<ui::ChromeButton>(QStringLiteral("settings-select-option:1"))->activate();
    ASSERT_TRUE(spinUntil([&] { return client->previews.size() == 2; }, 2s));
    settle();
    EXPECT_TRUE(client->previews[0]->stopped) << "the first camera is released";
    EXPECT_NE(shown(QStringLiteral("camera-confirm-capture:cam-b")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("camera-confirm-capture:")), nullptr);
    EXPECT_EQ(client->previews[1]->capture().sourceId, QStringLiteral("cam-b"));

    shown<ui::ChromeButton>(QStringLiteral("camera-confirm-on"))->activate();
    EXPECT_TRUE(client->previews[1]->stopped) << "the preview goes before the dialog";
    spinUntil([&] { return shown(QStringLiteral("camera-confirm")) == nullptr; }, 2s);
    settle();
    EXPECT_EQ(log.matching(QStringLiteral("voice.toggleCamera")).size(), 1);

    // No preview to be had: the frame tells so, and the camera may still be turned on.
    voice::ownMediaClientFactory.set([](voice::VoiceTransport*) { return nullptr; });
    calls::requestCameraOn(graph, view, [] { return false; });
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("camera-preview-failed")) != nullptr; }, 2s));
    EXPECT_EQ(shown<ui::TextBox>(QStringLiteral("camera-preview-failed"))->text(),
              translator.t("settings.camera.failed"));
    shown<ui::ChromeButton>(QStringLiteral("camera-confirm-cancel"))->activate();
    spinUntil([&] { return shown(QStringLiteral("camera-confirm")) == nullptr; }, 2s);
    voice::ownMediaClientFactory.reset();
    calls::cameraListReader.reset();
}

}  // namespace
}  // namespace talemo::test

#include <nlohmann/json.hpp>

#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"

namespace talemo::test {
namespace {

// The overrides of a graph whose servers controller can be made (it needs a REST client).
std::vector<state::Override> serversGraphOverrides(const i18n::Translator& translator,
                                                   const std::shared_ptr<FakeGateway>& gateway) {
    return {i18n::translatorProvider.overrideWithValue(translator),
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
            net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>()),
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedInAsMe>(); }),
            voice::voiceEngineProvider.overrideWith([] { return std::make_shared<DetachedVoiceEngine>(); })};
}

// The grid ends with an invite cell only where the open server holds the channel and the user may create
// invites there; a call room's channel and a user without the right get none (it used to follow the
// active server alone).
TEST_F(CallViewTest, TheInviteCellNeedsTheChannelInTheOpenServerAndTheRightToInvite) {
    struct Case {
        const char* owner;
        const char* callRoom;
        bool shown;
    };
    for (const Case c :
         {Case{"me", nullptr, true}, Case{"someone", nullptr, false}, Case{"me", "cr-1", false}}) {
        Json channel = {
            {"id", "c1"}, {"name", "Hangout"}, {"type", "voice"}, {"isPrivate", false}, {"position", 0}};
        if (c.callRoom) channel["callRoomId"] = c.callRoom;
        const Json detail = {
            {"id", "srv"}, {"name", "Workshop"}, {"ownerId", c.owner}, {"channels", {channel}}};
        state::ProviderContainer withServers{serversGraphOverrides(translator, gateway)};
        ui::envOf(window.get()).setContainer(&withServers);
        auto& servers = withServers.read(servers::serversControllerProvider.notifier());
        servers::ServersState s = withServers.read(servers::serversControllerProvider);
        s.openServer = test::openServerParts(withServers, contracts::ServerDetailPayload::fromJson(detail));
        servers.setState(s);
        show();
        withServers.read(voice::voiceControllerProvider.notifier())
            .setState(stateIn(QStringLiteral("c1"), people(2), false));
        settle();
        EXPECT_EQ(shown(QStringLiteral("voice-invite-cell")) != nullptr, c.shown)
            << c.owner << " " << (c.callRoom != nullptr);
        delete view;
        view = nullptr;
        ui::envOf(window.get()).setContainer(&graph);
    }
}

// The open server's guests wear the guest chip on their name plates; in a call room's channel the stage's
// meta pill of a guest's stream also says it is a guest's (in another channel it does not).
TEST_F(CallViewTest, GuestsWearTheGuestChipAndTheirStreamsSaySoInACallRoom) {
    for (const bool inRoom : {false, true}) {
        Json channel = {
            {"id", "c1"}, {"name", "Hangout"}, {"type", "voice"}, {"isPrivate", false}, {"position", 0}};
        const Json member = {{"id", "u2"}, {"username", "u2"}, {"displayName", "U2"}, {"guest", true}};
        const Json detail = {{"id", "srv"},
                             {"name", "Workshop"},
                             {"ownerId", "me"},
                             {"channels", {channel}},
                             {"members", {member}}};
        state::ProviderContainer withServers{serversGraphOverrides(translator, gateway)};
        ui::envOf(window.get()).setContainer(&withServers);
        auto& servers = withServers.read(servers::serversControllerProvider.notifier());
        servers::ServersState s = withServers.read(servers::serversControllerProvider);
        s.openServer = test::openServerParts(withServers, contracts::ServerDetailPayload::fromJson(detail));
        servers.setState(s);
        if (inRoom) withServers.read(calls::callRoomsControllerProvider.notifier()).upsert(standupRoom());
        show();
        auto& voice = withServers.read(voice::voiceControllerProvider.notifier());
        voice.setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2"), person("u3")}, true));
        settle();
        EXPECT_TRUE(shown(QStringLiteral("plate-guest:u2"))) << inRoom;
        EXPECT_FALSE(shown(QStringLiteral("plate-guest:u3"))) << inRoom;
        EXPECT_FALSE(shown(QStringLiteral("plate-guest:me"))) << inRoom;
        // u2 streams and the user watches it on the stage.
        auto streamer = person("u2", true);
        contracts::VoiceStreamState stream;
        stream.streamId = QStringLiteral("s1");
        stream.title = QStringLiteral("Slides");
        streamer.stream = stream;
        auto watching = stateIn(QStringLiteral("c1"), {person("me"), streamer}, true);
        watching.presence.watchedStreamUserIds = {QStringLiteral("u2")};
        voice.setState(watching);
        voice.setFocusedStream(QStringLiteral("u2"));
        settle();
        auto* stage = shown<CallTile>(QStringLiteral("voice-stage"));
        ASSERT_NE(stage, nullptr) << inRoom;
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(stage, &enter);
        settle();
        auto* tail = shown<ui::TextBox>(QStringLiteral("stage-meta-tail"));
        ASSERT_NE(tail, nullptr) << inRoom;
        const QString guestWord = translator.t("callRoom.stream.pill");
        EXPECT_EQ(tail->text(), inRoom ? QStringLiteral("Slides · ") + guestWord : QStringLiteral("Slides"))
            << tail->text().toStdString();
        delete view;
        view = nullptr;
        ui::envOf(window.get()).setContainer(&graph);
    }
}

// The host's menu for a guest in the call room: the person head wears the guest mark; for a member it does
// not.
TEST_F(CallViewTest, TheHostsMenuMarksAGuestInItsHead) {
    const Json channel = {{"id", "c1"},         {"name", "Hangout"}, {"type", "voice"},
                          {"isPrivate", false}, {"position", 0},     {"callRoomId", "cr-1"}};
    const Json guest = {{"id", "u2"}, {"username", "u2"}, {"displayName", "U2"}, {"guest", true}};
    const Json member = {{"id", "u3"}, {"username", "u3"}, {"displayName", "U3"}};
    const Json detail = {{"id", "srv"},
                         {"name", "Workshop"},
                         {"ownerId", "me"},
                         {"channels", {channel}},
                         {"members", {guest, member}}};
    state::ProviderContainer withServers{serversGraphOverrides(translator, gateway)};
    ui::envOf(window.get()).setContainer(&withServers);
    auto& servers = withServers.read(servers::serversControllerProvider.notifier());
    servers::ServersState s = withServers.read(servers::serversControllerProvider);
    s.openServer = test::openServerParts(withServers, contracts::ServerDetailPayload::fromJson(detail));
    servers.setState(s);
    withServers.read(calls::callRoomsControllerProvider.notifier()).upsert(standupRoom(QStringLiteral("me")));
    show();
    withServers.read(voice::voiceControllerProvider.notifier())
        .setState(stateIn(QStringLiteral("c1"), {person("me"), person("u2"), person("u3")}, true));
    settle();
    for (const char* id : {"u2", "u3"}) {
        state::spawn(calls::showVoiceParticipantMenu(view, person(id), {.globalPosition = QPoint(40, 40)}),
                     QStringLiteral("test menu"));
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                return window->findChild<QWidget*>(QStringLiteral("call-room-person:head")) != nullptr;
            },
            5s))
            << id;
        auto* head = window->findChild<QWidget*>(QStringLiteral("call-room-person:head"));
        const bool marked = head->findChild<QWidget*>(QStringLiteral("call-room-person:guest")) != nullptr;
        EXPECT_EQ(marked, QString::fromLatin1(id) == QLatin1String("u2")) << id;
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Escape);
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                return window->findChild<QWidget*>(QStringLiteral("call-room-person:head")) == nullptr;
            },
            5s))
            << id;
    }
    delete view;
    view = nullptr;
    ui::envOf(window.get()).setContainer(&graph);
}

// Tiles and the header's "watching" name people as the open server does (their nickname there), not by
// the roster's name.
TEST_F(CallViewTest, TilesAndTheHeaderNamePeopleAsTheOpenServerDoes) {
    const Json channel = {
        {"id", "c1"}, {"name", "Hangout"}, {"type", "voice"}, {"isPrivate", false}, {"position", 0}};
    const Json member = {{"id", "u2"}, {"username", "u2"}, {"displayName", "u2"}, {"nickname", "Bobby"}};
    const Json detail = {{"id", "srv"},
                         {"name", "Workshop"},
                         {"ownerId", "me"},
                         {"channels", {channel}},
                         {"members", {member}}};
    state::ProviderContainer withServers{serversGraphOverrides(translator, gateway)};
    ui::envOf(window.get()).setContainer(&withServers);
    auto& servers = withServers.read(servers::serversControllerProvider.notifier());
    servers::ServersState s = withServers.read(servers::serversControllerProvider);
    s.openServer = test::openServerParts(withServers, contracts::ServerDetailPayload::fromJson(detail));
    servers.setState(s);
    show();
    auto& voice = withServers.read(voice::voiceControllerProvider.notifier());
    auto watching = stateIn(QStringLiteral("c1"), {person("me"), person("u2", true), person("u3")}, true);
    voice.setState(watching);
    settle();
    const auto names = [&](const QString& key) {
        QStringList out;
        if (auto* plate = shown(key))
            for (auto* child : plate->findChildren<QWidget*>())
                if (auto* text = dynamic_cast<ui::TextBox*>(child)) out << text->text();
        return out;
    };
    EXPECT_TRUE(names(QStringLiteral("plate:u2")).contains(QStringLiteral("Bobby")))
        << "the tile's plate names the server nickname: "
        << names(QStringLiteral("plate:u2")).join(u'|').toStdString();
    // Someone the open server does not list goes by their username, not the name they gave themselves.
    EXPECT_TRUE(names(QStringLiteral("plate:u3")).contains(QStringLiteral("u3")))
        << names(QStringLiteral("plate:u3")).join(u'|').toStdString();
    EXPECT_FALSE(names(QStringLiteral("plate:u3")).contains(QStringLiteral("Person u3")));
    watching.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    voice.setState(watching);
    settle();
    auto* subtitle = shown<ui::TextBox>(QStringLiteral("voice-header-subtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(subtitle->text().contains(QStringLiteral("Bobby"))) << subtitle->text().toStdString();
    delete view;
    view = nullptr;
    ui::envOf(window.get()).setContainer(&graph);
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

// The stage pill's text: the count only in a channel and only with viewers, placed where the translation
// puts it; without a title or a start only what is known.
TEST(VoiceStageMetaText, CountsViewersOnlyInAChannelAndJoinsWhatIsKnown) {
    const i18n::Translator tr{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"};
    const QString slides = QStringLiteral(" Slides ");
    const QString time = QStringLiteral("01:05");
    const QString full =
        tr.t("voice.share.liveMeta",
             {{"viewers", QString(QChar(u'\0'))}, {"time", time}, {"source", QStringLiteral("Slides")}});
    const qsizetype at = full.indexOf(QChar(u'\0'));
    ASSERT_GE(at, 0);
    struct Case {
        bool call;
        std::optional<QString> title;
        std::optional<QString> elapsed;
        int viewers;
        calls::VoiceStageMeta expected;
    };
    const Case cases[] = {
        {false, slides, time, 3, {full.left(at), full.mid(at + 1).trimmed(), 3}},
        {true,
         slides,
         time,
         3,
         {QString(), tr.t("voice.share.liveMetaCall", {{"time", time}, {"source", QStringLiteral("Slides")}}),
          std::nullopt}},
        {false,
         slides,
         time,
         0,
         {QString(), tr.t("voice.share.liveMetaCall", {{"time", time}, {"source", QStringLiteral("Slides")}}),
          std::nullopt}},
        {false, std::nullopt, time, 2, {QString(), QStringLiteral("· 01:05"), 2}},
        {false, slides, std::nullopt, 0, {QString(), QStringLiteral("Slides"), std::nullopt}},
        {false, std::nullopt, std::nullopt, 4, {QString(), QString(), 4}},
        {true, std::nullopt, std::nullopt, 4, {QString(), QString(), std::nullopt}},
    };
    for (const Case& c : cases) {
        const auto got = calls::voiceStageMeta(tr, c.call, c.title, c.elapsed, c.viewers);
        EXPECT_EQ(got.lead, c.expected.lead) << c.title.value_or("-").toStdString() << c.viewers;
        EXPECT_EQ(got.tail, c.expected.tail) << c.title.value_or("-").toStdString() << c.viewers;
        EXPECT_EQ(got.viewers, c.expected.viewers) << c.title.value_or("-").toStdString() << c.viewers;
    }
}

// The stage's stream shows who streams and what, for how long, only while hovered; the time runs on.
TEST_F(CallViewTest, TheStageStreamNamesWhoAndWhatWhileHovered) {
    show();
    auto streamer = person("u2", true);
    contracts::VoiceStreamState stream;
    stream.streamId = QStringLiteral("s1");
    stream.title = QStringLiteral("Slides");
    stream.startedAt =
        QDateTime::fromMSecsSinceEpoch(clock.wallNowMs() - 65'000, Qt::UTC).toString(Qt::ISODateWithMs);
    streamer.stream = stream;
    auto s = stateIn(QStringLiteral("c1"), {person("me"), streamer}, true);
    s.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    voice().setState(s);
    voice().setFocusedStream(QStringLiteral("u2"));
    settle();
    auto* stage = shown<CallTile>(QStringLiteral("voice-stage"));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(shown(QStringLiteral("stage-who")), nullptr) << "hidden until hovered";
    EXPECT_EQ(shown(QStringLiteral("plate:u2")), nullptr) << "the stage stream has no name plate";
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(stage, &enter);
    settle();
    ASSERT_NE(shown(QStringLiteral("stage-who")), nullptr);
    ASSERT_NE(shown(QStringLiteral("stage-meta")), nullptr);
    auto* tail = shown<ui::TextBox>(QStringLiteral("stage-meta-tail"));
    ASSERT_NE(tail, nullptr);
    EXPECT_TRUE(tail->text().contains(QStringLiteral("01:05"))) << tail->text().toStdString();
    EXPECT_TRUE(tail->text().contains(QStringLiteral("Slides"))) << tail->text().toStdString();
    EXPECT_EQ(shown(QStringLiteral("stage-meta-viewers")), nullptr) << "nobody watches yet";
    clock.advance(1s);
    settle();
    EXPECT_TRUE(tail->text().contains(QStringLiteral("01:06"))) << tail->text().toStdString();
    // The stage stream's plates stand at the top, the who at the left and the meta at the right.
    const QRect who = shown(QStringLiteral("stage-who"))->geometry();
    const QRect meta = shown(QStringLiteral("stage-meta"))->geometry();
    EXPECT_EQ(who.topLeft(), QPoint(12, 12));
    EXPECT_EQ(meta.right() + 1, stage->width() - 12);
    // Someone watches: the eye and the count come before the rest.
    auto watchedBy = voice().state();
    watchedBy.presence.viewersByStreamer = watchedBy.presence.viewersByStreamer.with(
        QStringLiteral("u2"), json::List<QString>({QStringLiteral("me")}));
    voice().setState(watchedBy);
    settle();
    auto* viewers = shown<ui::TextBox>(QStringLiteral("stage-meta-viewers"));
    ASSERT_NE(viewers, nullptr);
    EXPECT_TRUE(viewers->text().endsWith(u'1')) << viewers->text().toStdString();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(stage, &leave);
    settle();
    EXPECT_EQ(shown(QStringLiteral("stage-who")), nullptr);
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

// The own live stream's tile carries the share settings gear where no controls bar stands under the tiles
// (a direct call's tiles); in the channel's own view the controls bar has it instead.
TEST_F(CallViewTest, TheOwnLiveStreamTileHasTheSettingsGearOnlyWithoutAControlsBar) {
    for (const bool standalone : {false, true}) {
        show(standalone);
        auto s = stateIn(QStringLiteral("c1"), {person("me", true), person("u2")}, true);
        s.selfIdentity = QStringLiteral("me");
        s.ownStreamShown = true;
        s.screenShare.live = true;
        voice().setState(s);
        settle();
        auto* tile = shown<CallTile>(QStringLiteral("voice-tile:me:stream"));
        ASSERT_NE(tile, nullptr) << standalone;
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(tile, &enter);
        settle();
        EXPECT_EQ(shown(QStringLiteral("stage-stream-settings")) != nullptr, !standalone) << standalone;
        EXPECT_NE(shown(QStringLiteral("tile-hide-own-stream")), nullptr) << standalone;
        delete view;
        view = nullptr;
    }
}

}  // namespace
}  // namespace talemo::test

namespace talemo::test {
namespace {

// The call view over a voice engine whose media side is the test's own: the own camera and share are
// published and unpublished there, as the media server tells the client, without any change of the voice
// state.
class OwnTracksCallViewTest : public CallViewTest {
protected:
    class OfflineConnection : public net::GatewayConnection {
    public:
        net::GatewayConnectionState build() override { return {}; }
    };
    void SetUp() override {
        voice::voiceTransportFactory.set([this] {
            auto made = std::make_unique<voice::fakes::FakeVoiceTransport>();
            made->identity = QStringLiteral("me");
            media = made.get();
            return std::unique_ptr<voice::VoiceTransport>(std::move(made));
        });
        CallViewTest::SetUp();
        ui::envOf(window.get()).setContainer(&mediaGraph);
        ASSERT_TRUE(mediaGraph.read(voice::voiceEngineProvider.notifier()).ready());
        ASSERT_TRUE(media);
        test::runTask(media->connect(QStringLiteral("wss://media.test"), QStringLiteral("token")));
    }
    void TearDown() override {
        CallViewTest::TearDown();
        mediaGraph.dispose();
        voice::voiceTransportFactory.reset();
    }
    voice::VoiceController& ownVoice() { return mediaGraph.read(voice::voiceControllerProvider.notifier()); }
    // The picture box of a shown tile.
    calls::AdaptiveVideoBox* pictureOf(const QString& key) const {
        auto* tile = shown<CallTile>(key);
        return tile ? tile->videoBox() : nullptr;
    }

    voice::fakes::FakeVoiceTransport* media = nullptr;
    state::ProviderContainer mediaGraph{std::vector<state::Override>{
        i18n::translatorProvider.overrideWithValue(translator),
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
        net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>()),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OfflineConnection>(); }),
        voice::micLevelSourceProvider.overrideWithValue(
            voice::MicLevelSubscribe([](const std::optional<QString>&, std::function<void(double)>) {
                return std::function<void()>([] {});
            })),
        accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedInAsMe>(); })}};
};

// The own camera that starts on the media server shows in the own tile at once, and stopping it takes the
// picture away again; the same for the own screen share's tile.
TEST_F(OwnTracksCallViewTest, TheOwnCameraAndShareShowAndGoAsTheirTracksComeAndGo) {
    show();
    auto s = stateIn(QStringLiteral("c1"), {person("me", true, true), person("u2")}, true);
    s.ownStreamShown = true;
    ownVoice().setState(s);
    settle();
    const QString camera = QStringLiteral("voice-tile:me:video");
    const QString share = QStringLiteral("voice-tile:me:stream");
    ASSERT_TRUE(pictureOf(camera)) << "the own camera's tile";
    ASSERT_TRUE(pictureOf(share)) << "the own share's tile";
    EXPECT_FALSE(pictureOf(camera)->hasPicture()) << "nothing published yet";

    QImage green(320, 180, QImage::Format_RGB32);
    green.fill(QColor(30, 200, 40));
    auto cameraFrames = std::make_shared<voice::VideoFrameSource>();
    media->setLocalVideo(voice::VoiceVideoKind::camera, cameraFrames);
    settle();
    cameraFrames->push(green);
    settle();
    ASSERT_TRUE(pictureOf(camera));
    EXPECT_TRUE(pictureOf(camera)->hasPicture()) << "the published camera shows without a voice change";
    EXPECT_FALSE(pictureOf(share)->hasPicture());

    QImage blue(640, 360, QImage::Format_RGB32);
    blue.fill(QColor(30, 40, 200));
    auto shareFrames = std::make_shared<voice::VideoFrameSource>();
    media->setLocalVideo(voice::VoiceVideoKind::screen, shareFrames);
    settle();
    shareFrames->push(blue);
    settle();
    ASSERT_TRUE(pictureOf(share));
    EXPECT_TRUE(pictureOf(share)->hasPicture()) << "the published share shows";

    media->setLocalVideo(voice::VoiceVideoKind::camera, nullptr);
    settle();
    ASSERT_TRUE(pictureOf(camera));
    EXPECT_FALSE(pictureOf(camera)->hasPicture()) << "the stopped camera's picture goes";
    EXPECT_TRUE(pictureOf(share)->hasPicture());
    media->setLocalVideo(voice::VoiceVideoKind::screen, nullptr);
    settle();
    EXPECT_FALSE(pictureOf(share)->hasPicture()) << "the stopped share's picture goes";
}

}  // namespace
}  // namespace talemo::test
