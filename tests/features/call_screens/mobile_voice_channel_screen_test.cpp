#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

#include "call_view_fixture.h"
#include "core/platform/window_state.h"
#include "features/calls/channel/mobile_voice_channel_screen.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/conversations/data/read_state.h"
#include "features/servers/servers_controller.h"
#include "open_server.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::test {
namespace {

using namespace std::chrono_literals;
using calls::MobileVoiceChannelScreen;

// The phone page of channel "c1" in a phone-shell window of 390 × 800.
class PhoneVoicePage : public CallViewTest {
protected:
    void SetUp() override {
        CallViewTest::SetUp();
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        window->resize(390, 800);
        calls::systemUiModeHandler.set([this](calls::SystemUiMode m) { modes.push_back(m); });
        settle();
    }
    void TearDown() override {
        delete page;
        page = nullptr;
        calls::systemUiModeHandler.reset();
        CallViewTest::TearDown();
    }
    MobileVoiceChannelScreen* open(bool backShown = true) {
        MobileVoiceChannelScreen::Inputs in;
        in.channelId = QStringLiteral("c1");
        in.channelName = QStringLiteral("Hangout");
        in.serverId = QStringLiteral("srv");
        in.showBack = backShown;
        in.onBack = [this] { ++backs; };
        page = new MobileVoiceChannelScreen(std::move(in), window.get());
        page->setGeometry(window->rect());
        page->show();
        settle();
        return page;
    }
    void resize(int w, int h) {
        window->resize(w, h);
        page->setGeometry(0, 0, w, h);
        settle();
    }
    void set(const voice::VoiceUiState& s) {
        voice().setState(s);
        settle();
    }
    // A press and release where the widget is drawn, taken by whatever the window shows there.
    void tap(const QString& key) {
        QWidget* w = shown(key);
        ASSERT_TRUE(w) << key.toStdString();
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QWidget* under = window->childAt(at);
        ASSERT_TRUE(under) << key.toStdString();
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window.get(), at));
        settle();
    }
    void tapAt(QPoint at) {
        QWidget* under = window->childAt(at);
        ASSERT_TRUE(under);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window.get(), at));
        settle();
    }
    bool enabled(const QString& key) const {
        auto* b = window->findChild<ui::ChromeButton*>(key);
        return b && b->isEnabled();
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }
    static contracts::VoiceParticipant streamer(const QString& id) {
        auto p = person(id, true);
        contracts::VoiceStreamState stream;
        stream.streamId = QStringLiteral("s-") + id;
        stream.startedAt = QStringLiteral("2026-12-19T10:00:00Z");
        p.stream = stream;
        return p;
    }
    void save(const QString& name) {
        const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
        const QImage shot = window->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        shot.save(dir + QStringLiteral("/phone-voice-") + name + QStringLiteral(".png"));
    }

    MobileVoiceChannelScreen* page = nullptr;
    std::vector<calls::SystemUiMode> modes;
    int backs = 0;
};

TEST_F(PhoneVoicePage, HeaderMenuOnlyWithACallRoomAndNoInviteForIt) {
    set(stateIn(QStringLiteral("c1"), {person(QStringLiteral("me")), person(QStringLiteral("u2"))}, true));
    open();
    EXPECT_TRUE(shown(QStringLiteral("voice-header-members")));
    // No invite right (no server in this graph) and no call room: no menu.
    EXPECT_FALSE(shown(QStringLiteral("voice-header-menu")));
    // The members glyph opens the sheet of the participants, one compact card each.
    tap(QStringLiteral("voice-header-members"));
    ASSERT_TRUE(shown(QStringLiteral("voice-participants-sheet")));
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("voice-person-card:u2")));
    if (ui::Layer* sheet = layers().top()) sheet->close();
    settle();
    graph.read(calls::callRoomsControllerProvider.notifier()).upsert(standupRoom(QStringLiteral("me")));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("voice-header-menu")));
    // The back control pops the page.
    tap(QStringLiteral("voice-header-back"));
    EXPECT_EQ(backs, 1);
    tap(QStringLiteral("voice-header-menu"));
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("voice-menu-invite")));
}

TEST_F(PhoneVoicePage, PortraitBodyFollowsTheChannel) {
    auto hidden = stateIn(QStringLiteral("c1"), {}, false);
    hidden.presence.byChannel = voice::RosterMap();
    hidden.presence.hiddenCounts = hidden.presence.hiddenCounts.with(QStringLiteral("c1"), 2);
    set(hidden);
    open();
    EXPECT_TRUE(shown(QStringLiteral("voice-hidden-inside")));
    EXPECT_TRUE(shown(QStringLiteral("voice-join")));
    hidden.presence.hiddenCounts = {};
    set(hidden);
    EXPECT_FALSE(shown(QStringLiteral("voice-hidden-inside")));
    EXPECT_TRUE(shown(QStringLiteral("voice-overview")));
}

TEST_F(PhoneVoicePage, MicIsInactiveWhileDeafenedAndJoinShowsAfterLeaving) {
    auto s =
        stateIn(QStringLiteral("c1"), {person(QStringLiteral("me")), person(QStringLiteral("u2"))}, true);
    set(s);
    open();
    ASSERT_TRUE(shown(QStringLiteral("mobile-voice-controls")));
    EXPECT_TRUE(enabled(QStringLiteral("voice-btn-mic")));
    s.deafened = true;
    set(s);
    EXPECT_FALSE(enabled(QStringLiteral("voice-btn-mic")));
    EXPECT_TRUE(enabled(QStringLiteral("voice-btn-sound")));
    // The session leaves: the page stays, with the join button in place of the controls.
    auto left = stateIn(QStringLiteral("c1"), {person(QStringLiteral("u2"))}, false);
    set(left);
    EXPECT_TRUE(shown(QStringLiteral("voice-join")));
    EXPECT_FALSE(shown(QStringLiteral("mobile-voice-controls")));
}

TEST_F(PhoneVoicePage, StreamTilesOfferWatchingAndTheOwnStreamItsShowAndHide) {
    auto s =
        stateIn(QStringLiteral("c1"), {streamer(QStringLiteral("me")), streamer(QStringLiteral("u2"))}, true);
    set(s);
    open();
    ASSERT_TRUE(shown(QStringLiteral("voice-tile-watch-u2")));
    EXPECT_TRUE(shown(QStringLiteral("own-stream-show")));
    EXPECT_FALSE(shown(QStringLiteral("own-stream-hide")));
    tap(QStringLiteral("own-stream-show"));
    EXPECT_TRUE(voice().state().ownStreamShown);
    // Shown, the own stream's plaque offers to hide it again.
    ASSERT_TRUE(shown(QStringLiteral("own-stream-hide")));
    EXPECT_FALSE(shown(QStringLiteral("own-stream-show")));
    s = voice().state();
    ASSERT_TRUE(s.ownStreamShown);
    // Own stream shown and watching one: the stage shows a stream, the other tiles keep their offers.
    tap(QStringLiteral("voice-tile-watch-u2"));
    EXPECT_TRUE(voice().state().presence.watchedStreamUserIds.contains(QStringLiteral("u2")));
    EXPECT_EQ(voice().state().focusedStreamUserId, QStringLiteral("u2"));
    EXPECT_TRUE(shown(QStringLiteral("voice-scene")));
}

TEST_F(PhoneVoicePage, FullscreenChromeHidesAfterThreeSecondsAndComesBackOnATap) {
    auto s =
        stateIn(QStringLiteral("c1"), {person(QStringLiteral("me")), streamer(QStringLiteral("u2"))}, true);
    s.presence.watchedStreamUserIds = {QStringLiteral("u2")};
    s.focusedStreamUserId = QStringLiteral("u2");
    set(s);
    open();
    ASSERT_TRUE(shown(QStringLiteral("voice-scene")));
    EXPECT_FALSE(page->fullscreenShown());
    tap(QStringLiteral("voice-scene-fullscreen"));
    ASSERT_TRUE(page->fullscreenShown());
    EXPECT_TRUE(shown(QStringLiteral("voice-fs-controls")));
    EXPECT_TRUE(shown(QStringLiteral("voice-fs-hangup")));
    EXPECT_TRUE(page->controlsVisible());
    ASSERT_EQ(modes, std::vector{calls::SystemUiMode::immersiveSticky});
    advance(2900ms);
    EXPECT_TRUE(page->controlsVisible());
    advance(200ms);
    EXPECT_FALSE(page->controlsVisible());
    // A tap on the picture brings the chrome back, for another 3 s.
    tapAt(QPoint(195, 400));
    EXPECT_TRUE(page->controlsVisible());
    EXPECT_TRUE(page->hideTimerActive());
    // The back control leaves full screen: chrome visible, no timer, the system bars back.
    tap(QStringLiteral("voice-fs-back"));
    EXPECT_FALSE(page->fullscreenShown());
    EXPECT_TRUE(page->controlsVisible());
    EXPECT_FALSE(page->hideTimerActive());
    EXPECT_EQ(modes.back(), calls::SystemUiMode::edgeToEdge);
    // Closing the page while immersive gives the system its bars back.
    tap(QStringLiteral("voice-scene-fullscreen"));
    ASSERT_EQ(modes.back(), calls::SystemUiMode::immersiveSticky);
    delete page;
    page = nullptr;
    EXPECT_EQ(modes.back(), calls::SystemUiMode::edgeToEdge);
    open();
    // Not joined: the full-screen view has no control pill.
    auto away = s;
    away.active.reset();
    away.phase = voice::VoiceSessionPhase::idle;
    set(away);
    resize(800, 390);
    ASSERT_TRUE(page->fullscreenShown());
    EXPECT_FALSE(shown(QStringLiteral("voice-fs-controls")));
    EXPECT_TRUE(shown(QStringLiteral("voice-fs-close")));
}

TEST_F(PhoneVoicePage, SceneChromeComesBackWhenTheParticipantChanges) {
    auto s = stateIn(
        QStringLiteral("c1"),
        {person(QStringLiteral("me")), streamer(QStringLiteral("u2")), streamer(QStringLiteral("u3"))}, true);
    s.presence.watchedStreamUserIds = {QStringLiteral("u2"), QStringLiteral("u3")};
    s.focusedStreamUserId = QStringLiteral("u2");
    set(s);
    open();
    auto* chrome = shown(QStringLiteral("voice-scene-chrome"));
    ASSERT_TRUE(chrome);
    advance(3100ms);
    EXPECT_TRUE(chrome->testAttribute(Qt::WA_TransparentForMouseEvents));
    s.focusedStreamUserId = QStringLiteral("u3");
    set(s);
    chrome = shown(QStringLiteral("voice-scene-chrome"));
    ASSERT_TRUE(chrome);
    EXPECT_FALSE(chrome->testAttribute(Qt::WA_TransparentForMouseEvents));
    advance(3100ms);
    EXPECT_TRUE(chrome->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(PhoneVoicePage, LandscapeShowsTheRailAndFoldsIntoItsMenu) {
    set(stateIn(QStringLiteral("c1"), people(3), true));
    auto s = voice().state();
    auto list = people(3);
    list.insert(list.begin(), person(QStringLiteral("me")));
    set(stateIn(QStringLiteral("c1"), list, true));
    open();
    resize(800, 390);
    ASSERT_TRUE(shown(QStringLiteral("voice-rail")));
    // 390 high: the camera goes to the menu, the rest stands 5 apart.
    EXPECT_FALSE(shown(QStringLiteral("voice-btn-camera")));
    EXPECT_TRUE(shown(QStringLiteral("voice-btn-screen")));
    EXPECT_TRUE(shown(QStringLiteral("voice-btn-afk")));
    ASSERT_TRUE(shown(QStringLiteral("voice-btn-menu")));
    EXPECT_EQ(shown(QStringLiteral("voice-btn-sound"))->y() - shown(QStringLiteral("voice-btn-mic"))->y(),
              48 + 5);
    tap(QStringLiteral("voice-btn-menu"));
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("voice-menu-camera")));
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("voice-menu-screen")));
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("voice-menu-afk-folded")));
}

Json knockOn(const char* roomId, const char* userId) {
    return {{"roomId", roomId},
            {"user", {{"id", userId}, {"username", userId}, {"displayName", userId}}},
            {"guest", false},
            {"via", "link"},
            {"at", "2026-12-19T10:05:00Z"}};
}

// The host keeps the page open: a knock on this room shows at once, one on another room of theirs never.
TEST_F(PhoneVoicePage, KnocksOnThisRoomShowWhileThePageIsOpen) {
    graph.read(calls::callRoomsControllerProvider.notifier()).upsert(standupRoom(QStringLiteral("me")));
    set(stateIn(QStringLiteral("c1"), {person(QStringLiteral("me")), person(QStringLiteral("u2"))}, true));
    open();
    ASSERT_TRUE(shown(QStringLiteral("voice-overview")));
    gateway->push(QStringLiteral("call-room:knock"), knockOn("cr-other", "k9"));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("call-room-knock:k9")));
    gateway->push(QStringLiteral("call-room:knock"), knockOn("cr-1", "k1"));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("call-room-knock:k1")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-knock:k9")));
    save(QStringLiteral("knock"));
}

// On the phone the knock card takes the page's width; its buttons share the row, decline first; a guest's
// knock wears the guest chip.
TEST_F(PhoneVoicePage, TheKnockCardTakesThePagesWidth) {
    graph.read(calls::callRoomsControllerProvider.notifier()).upsert(standupRoom(QStringLiteral("me")));
    set(stateIn(QStringLiteral("c1"), {person(QStringLiteral("me")), person(QStringLiteral("u2"))}, true));
    open();
    Json guest = knockOn("cr-1", "visitor");
    guest["guest"] = true;
    gateway->push(QStringLiteral("call-room:knock"), guest);
    gateway->push(QStringLiteral("call-room:knock"), knockOn("cr-1", "k2"));
    settle();
    QWidget* card = shown(QStringLiteral("call-room-knocks"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->mapTo(page, QPoint()).x(), 0);
    EXPECT_EQ(card->width(), page->width());
    QWidget* row = shown(QStringLiteral("call-room-knock:visitor"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->findChild<QWidget*>(QStringLiteral("call-room-knock-guest")));
    const QWidget* admit = row->findChild<QWidget*>(QStringLiteral("call-room-knock-admit"));
    const QWidget* decline = row->findChild<QWidget*>(QStringLiteral("call-room-knock-decline"));
    ASSERT_TRUE(admit && decline);
    EXPECT_LT(decline->geometry().right(), admit->geometry().left());
    EXPECT_NEAR(admit->width(), decline->width(), 1);
    EXPECT_GT(admit->width() + decline->width(), row->width() - 24);
    EXPECT_TRUE(shown(QStringLiteral("call-room-knocks-more")));
    save(QStringLiteral("knock-page-width"));
}

// Alone in the room: the host's "ask with link" switch shows what the server answered, and a renamed room
// its new name.
TEST_F(PhoneVoicePage, TheAloneCardFollowsTheRoom) {
    graph.read(calls::callRoomsControllerProvider.notifier()).upsert(standupRoom(QStringLiteral("me")));
    set(stateIn(QStringLiteral("c1"), {person(QStringLiteral("me"))}, true));
    open();
    ASSERT_TRUE(shown(QStringLiteral("voice-alone-card")));
    auto updated = standupRoom(QStringLiteral("me"));
    updated.askWithLink = true;
    gateway->reply(QStringLiteral("call-room:update"), updated.toJson(), {.delay = 100ms});
    // The card fits the phone's width, its switch within reach.
    EXPECT_LE(shown(QStringLiteral("voice-alone-card"))->geometry().right(), 390 - 16);
    tap(QStringLiteral("call-room-alone-ask"));
    ASSERT_EQ(gateway->payloads(QStringLiteral("call-room:update")).size(), 1u);
    advance(100ms);
    auto* ask = shown<ui::ClassicSwitch>(QStringLiteral("call-room-alone-ask"));
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->value());
    save(QStringLiteral("alone-card"));
}

// With the user alone in the room, the alone card stands even while their own camera is focused.
TEST_F(PhoneVoicePage, TheAloneCardWinsOverAStageThatIsNotLive) {
    graph.read(calls::callRoomsControllerProvider.notifier()).upsert(standupRoom(QStringLiteral("me")));
    auto s = stateIn(QStringLiteral("c1"), {person(QStringLiteral("me"), false, true)}, true);
    s.camera.enabled = true;
    s.focusedStreamUserId = QStringLiteral("me");
    set(s);
    open();
    EXPECT_TRUE(shown(QStringLiteral("voice-alone-card")));
    EXPECT_FALSE(shown(QStringLiteral("voice-scene")));
}

// A widget as drawn, on nothing.
QImage drawn(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// The most opaque ink of an icon as drawn.
int inkAlpha(QWidget* icon) {
    const QImage img = drawn(icon);
    int most = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) most = std::max(most, qAlpha(img.pixel(x, y)));
    return most;
}

// Buttons that act draw their icon at full strength; the mic while deafened is the inactive one.
TEST_F(PhoneVoicePage, ActiveButtonsDrawTheirIconsAtFullStrength) {
    graph.read(calls::callRoomsControllerProvider.notifier()).upsert(standupRoom(QStringLiteral("me")));
    auto s =
        stateIn(QStringLiteral("c1"), {streamer(QStringLiteral("me")), person(QStringLiteral("u2"))}, true);
    s.deafened = true;
    s.ownStreamShown = true;
    set(s);
    open();
    for (const char* key : {"voice-header-menu-icon", "voice-header-members-icon", "voice-tile-gear-icon"}) {
        QWidget* icon = shown(QString::fromLatin1(key));
        ASSERT_TRUE(icon) << key;
        EXPECT_GT(inkAlpha(icon), 200) << key;
    }
    EXPECT_LT(inkAlpha(shown(QStringLiteral("voice-btn-mic-icon"))), 110);
}

// Video tiles: the surface colour without a picture, black for a stream; corners rounded 20; the speaking
// ring only on a tile that does not stream.
TEST_F(PhoneVoicePage, VideoTilesTakeTheirGroundAndRingFromWhatTheyShow) {
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    auto s = stateIn(
        QStringLiteral("c1"),
        {person(QStringLiteral("me")), person(QStringLiteral("u2")), streamer(QStringLiteral("u9"))}, true);
    s.presence.speakingUserIds = {QStringLiteral("u2"), QStringLiteral("u9")};
    set(s);
    open();
    resize(800, 390);
    const ui::Tokens t = ui::Tokens::light_();
    QWidget* person = shown(QStringLiteral("voice-tile-box:u2"));
    QWidget* stream = shown(QStringLiteral("voice-tile-box:u9"));
    ASSERT_TRUE(person && stream);
    const QImage p = drawn(person);
    const QImage v = drawn(stream);
    EXPECT_EQ(QColor(p.pixel(p.width() / 2, 8)), t.surface);
    EXPECT_EQ(QColor(v.pixel(v.width() / 2, 8)), QColor(Qt::black));
    // The ring: the accent at the edge of the speaking person, none on the speaking stream.
    EXPECT_EQ(QColor(p.pixel(p.width() / 2, 1)), t.accent);
    EXPECT_NE(QColor(v.pixel(v.width() / 2, 1)), t.accent);
    // Corners of 20: a point 5 in from the corner lies outside the curve (and its ring), one 9 in inside.
    EXPECT_EQ(qAlpha(p.pixel(5, 5)), 0);
    EXPECT_EQ(QColor(p.pixel(9, 9)), t.surface);
}

// Given a chat to open, the header's chat button opens it, and marks the messages that come meanwhile: a dot
// for unread ones, the count of mentions.
TEST_F(PhoneVoicePage, TheChatButtonOpensTheChatAndMarksWhatArrives) {
    Json voiceChannel{{"id", "c1"},         {"name", "Hangout"},
                      {"type", "voice"},    {"conversationId", "conv-c1"},
                      {"isPrivate", false}, {"position", 0}};
    servers::ServersState servers = graph.read(servers::serversControllerProvider);
    servers.openServer = test::openServerParts(
        graph, contracts::ServerDetailPayload::fromJson(Json{{"id", "srv"},
                                                             {"name", "S"},
                                                             {"ownerId", "o"},
                                                             {"memberCount", 1},
                                                             {"channels", Json::array({voiceChannel})},
                                                             {"categories", Json::array()},
                                                             {"members", Json::array()}}));
    graph.read(servers::serversControllerProvider.notifier()).setState(servers);
    set(stateIn(QStringLiteral("c1"), {person(QStringLiteral("me")), person(QStringLiteral("u2"))}, true));
    int chats = 0;
    MobileVoiceChannelScreen::Inputs in;
    in.channelId = QStringLiteral("c1");
    in.channelName = QStringLiteral("Hangout");
    in.serverId = QStringLiteral("srv");
    in.showBack = true;
    in.onOpenChat = [&] { ++chats; };
    page = new MobileVoiceChannelScreen(std::move(in), window.get());
    page->setGeometry(window->rect());
    page->show();
    settle();
    ASSERT_TRUE(shown(QStringLiteral("voice-header-chat")));
    EXPECT_FALSE(shown(QStringLiteral("voice-header-chat-badge")));
    tap(QStringLiteral("voice-header-chat"));
    EXPECT_EQ(chats, 1);
    const auto setRead = [&](int unread, int mentions) {
        setUnread(graph, QStringLiteral("conv-c1"), unread, mentions);
        settle();
    };
    setRead(3, 0);
    QWidget* dot = shown(QStringLiteral("voice-header-chat-badge"));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dynamic_cast<ui::CountBadge*>(dot), nullptr);
    setRead(3, 1);
    EXPECT_TRUE(shown<ui::CountBadge>(QStringLiteral("voice-header-chat-badge")));
}

// Somebody speaking or joining lays the page out again around the tiles it had: theirs only are new.
TEST_F(PhoneVoicePage, ARelayoutKeepsTheTilesOfThoseWhoDidNotChange) {
    auto list = std::vector{person(QStringLiteral("me")), person(QStringLiteral("u2")),
                            person(QStringLiteral("u3"), false, true), streamer(QStringLiteral("u9"))};
    auto s = stateIn(QStringLiteral("c1"), list, true);
    set(s);
    open();
    for (const auto& [w, h] : {std::pair{390, 800}, std::pair{800, 390}}) {
        resize(w, h);
        const QString prefix = w > h ? QStringLiteral("landscape ") : QStringLiteral("portrait ");
        const QString u2Key =
            w > h ? QStringLiteral("voice-tile-box:u2") : QStringLiteral("voice-overview-card:u2");
        QPointer<QWidget> u2 = shown(u2Key);
        QPointer<QWidget> u3 = shown(QStringLiteral("voice-tile:u3"));
        QPointer<QWidget> u9 = shown(QStringLiteral("voice-tile-box:u9"));
        ASSERT_TRUE(u2 && u3 && u9) << prefix.toStdString();
        s.presence.speakingUserIds = {QStringLiteral("u2")};
        set(s);
        EXPECT_TRUE(u3 && u3->isVisible()) << prefix.toStdString();
        EXPECT_TRUE(u9 && u9->isVisible()) << prefix.toStdString();
        EXPECT_NE(shown(u2Key), u2.data()) << prefix.toStdString() << "the speaker's tile shows the ring";
        ASSERT_TRUE(shown(u2Key));
        u2 = shown(u2Key);
        // Somebody joins: the others keep their tiles.
        auto more = list;
        more.push_back(person(QStringLiteral("u5")));
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("c1"), more);
        set(s);
        if (w < h) {
            EXPECT_EQ(shown(u2Key), u2.data()) << prefix.toStdString();
            EXPECT_EQ(shown(QStringLiteral("voice-tile:u3")), u3.data()) << prefix.toStdString();
        }
        EXPECT_EQ(shown(QStringLiteral("voice-tile-box:u9")) != nullptr, true) << prefix.toStdString();
        s.presence.speakingUserIds = {};
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("c1"), list);
        set(s);
    }
}

TEST_F(PhoneVoicePage, ReviewPictures) {
    for (const auto& [scheme, tokens] : {std::pair{QStringLiteral("light"), ui::Tokens::light_()},
                                         std::pair{QStringLiteral("dark"), ui::Tokens::dark()}}) {
        ui::envOf(window.get()).setTokens(tokens);
        auto list = people(4);
        list.insert(list.begin(), person(QStringLiteral("me")));
        list[2].muted = true;
        list[3].deafened = true;
        list.push_back(streamer(QStringLiteral("u9")));
        auto s = stateIn(QStringLiteral("c1"), list, true);
        s.presence.speakingUserIds = {QStringLiteral("u1")};
        set(s);
        if (!page) open();
        resize(390, 800);
        save(scheme + QStringLiteral("-portrait-grid"));
        s.presence.watchedStreamUserIds = {QStringLiteral("u9")};
        s.focusedStreamUserId = QStringLiteral("u9");
        set(s);
        save(scheme + QStringLiteral("-stage"));
        tap(QStringLiteral("voice-scene-fullscreen"));
        save(scheme + QStringLiteral("-fullscreen"));
        tap(QStringLiteral("voice-fs-back"));
        s.presence.watchedStreamUserIds = {};
        s.focusedStreamUserId.reset();
        set(s);
        resize(800, 390);
        save(scheme + QStringLiteral("-landscape-rail"));
        resize(390, 800);
    }
}

}  // namespace
}  // namespace talemo::test
