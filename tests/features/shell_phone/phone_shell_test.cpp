// The phone shell over the demo world: tabs and their stacks, second taps, the badges, the chrome's
// reports and the voice bar with a voice state set by the test.
#include <gtest/gtest.h>

#include <QPointer>

#include <nlohmann/json.hpp>
#include "core/contracts/server.gen.h"
#include "features/accounts/accounts_providers.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/friends_controller.h"
#include "features/notifications/notifications_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/phone/mobile_root_chrome.h"
#include "features/shell/phone/mobile_tab_bar.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "phone_shell_fixture.h"
#include "read_states.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

using namespace talemo;
using namespace talemo::shell;
using shell::PersonalSide;

namespace {

contracts::ServerPayload friendsServer() {
    return contracts::ServerPayload::fromJson(
        Json{{"id", "300"}, {"name", "Friends"}, {"ownerId", test::kPhoneMe.toStdString()}});
}

}  // namespace

// The voice bar's tests put the voice state in place themselves: the voice controller then runs without a
// voice engine, on its own flags.
class DetachedVoiceEngine : public voice::VoiceEngine {
public:
    voice::VoicePresenceView build() override { return {}; }
};

class PhoneShellScreenTest : public test::PhoneShellTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {
            voice::voiceEngineProvider.overrideWith([] { return std::make_shared<DetachedVoiceEngine>(); })};
    }
};

TEST_F(PhoneShellScreenTest, ASecondTapOnChatsAtItsRootCyclesThePersonalCoin) {
    EXPECT_EQ(screen->selectedTab(), MobileTab::chats);
    const std::vector<PersonalSide> expected = {PersonalSide::favorites, PersonalSide::safes,
                                                PersonalSide::chats};
    for (PersonalSide side : expected) {
        tapTab(MobileTab::chats);
        EXPECT_EQ(coins().personal, side);
    }
    EXPECT_EQ(coins().personalFlips, 3);
    EXPECT_EQ(shown<TabCell>(QStringLiteral("mobile-tab-chats"))->label(), QStringLiteral("Chats"));
}

TEST_F(PhoneShellScreenTest, ASecondTapOnServersScrollsTheListOrTurnsTheServersCoin) {
    tapTab(MobileTab::servers);
    EXPECT_EQ(screen->selectedTab(), MobileTab::servers);
    const int before = container->read(mobileScrollTopProvider);
    tapTab(MobileTab::servers);
    EXPECT_EQ(container->read(mobileScrollTopProvider), before + 1);
    EXPECT_EQ(coins().serverFlips, 0);

    container->read(shell::mobileCoinsProvider.notifier()).remember(friendsServer(), false);
    tapTab(MobileTab::servers);
    EXPECT_TRUE(coins().onServer);
    EXPECT_EQ(coins().serverFlips, 1);
    EXPECT_EQ(container->read(mobileScrollTopProvider), before + 1);
    // The remembered server is selected in the view, and the tab's cell carries its name.
    EXPECT_EQ(viewNow().view, view::AppView::server);
    EXPECT_EQ(viewNow().serverId, QStringLiteral("300"));
    EXPECT_EQ(shown<TabCell>(QStringLiteral("mobile-tab-servers"))->label(), QStringLiteral("Friends"));
    tapTab(MobileTab::servers);
    EXPECT_FALSE(coins().onServer);
}

TEST_F(PhoneShellScreenTest, AChatOpensOnTheChatsStackAndASecondTapReturnsToTheRoot) {
    view().selectDm(QStringLiteral("dm-erin"));
    settle();
    EXPECT_EQ(screen->chatsDepth(), 2);
    ASSERT_TRUE(screen->chatsObserver().top());
    EXPECT_EQ(screen->chatsObserver().top()->name, QStringLiteral("dm"));
    // Another tab keeps the stack.
    tapTab(MobileTab::me);
    EXPECT_EQ(screen->chatsDepth(), 2);
    tapTab(MobileTab::chats);
    EXPECT_EQ(screen->navigator(MobileTab::chats)->depth(), 2);
    EXPECT_EQ(viewNow().dmId, QStringLiteral("dm-erin"));
    // A second tap pops to the root in one step, flips nothing, and the popped chat closes in the view.
    tapTab(MobileTab::chats);
    settle();
    EXPECT_EQ(screen->chatsDepth(), 1);
    EXPECT_EQ(coins().personalFlips, 0);
    EXPECT_EQ(viewNow().dmId, std::nullopt);
}

TEST_F(PhoneShellScreenTest, AChatLowerInTheStackStaysOpenWhenTheTopOneIsPopped) {
    view().selectDm(QStringLiteral("dm-erin"));
    settle();
    screen->pushChat(QStringLiteral("dm-frank"));
    settle();
    EXPECT_EQ(screen->chatsDepth(), 3);
    EXPECT_EQ(viewNow().dmId, QStringLiteral("dm-erin"));
    ASSERT_TRUE(screen->back());
    settle();
    EXPECT_EQ(viewNow().view, view::AppView::homeDm);
    EXPECT_EQ(viewNow().dmId, QStringLiteral("dm-erin"));
}

TEST_F(PhoneShellScreenTest, AChannelRouteWithoutAnIdSelectsTheRememberedServerOnly) {
    container->read(shell::mobileCoinsProvider.notifier()).remember(friendsServer(), true);
    tapTab(MobileTab::servers);
    screen->pushChannel(std::nullopt);
    settle();
    EXPECT_EQ(screen->serversDepth(), 2);
    tapTab(MobileTab::chats);
    view().selectServer(QStringLiteral("200"), QStringLiteral("201"));
    tapTab(MobileTab::servers);
    EXPECT_EQ(viewNow().serverId, QStringLiteral("300"));
}

// A server or channel brought into view from elsewhere (a join from a chat): the servers tab opens on that
// server, and a channel's page is pushed over it.
TEST_F(PhoneShellScreenTest, ARevealedServerOrChannelOpensOnTheServersTab) {
    auto& reveal = container->read(shell_slots::shellRevealRequestProvider.notifier());
    // The joined server is in the list, as a join puts it there.
    servers::ServersState state = container->read(servers::serversControllerProvider);
    std::vector<contracts::ServerPayload> list(state.servers.begin(), state.servers.end());
    list.push_back(friendsServer());
    list.push_back(
        contracts::ServerPayload::fromJson(Json{{"id", "310"}, {"name", "Book club"}, {"ownerId", "o"}}));
    state.servers = json::List<contracts::ServerPayload>(std::move(list));
    container->read(servers::serversControllerProvider.notifier()).setState(state);
    settle();
    ASSERT_EQ(screen->selectedTab(), MobileTab::chats);
    reveal.server(QStringLiteral("300"));
    settle();
    EXPECT_EQ(screen->selectedTab(), MobileTab::servers);
    EXPECT_TRUE(coins().onServer);
    ASSERT_TRUE(coins().orel);
    EXPECT_EQ(coins().orel->id, QStringLiteral("300"));
    EXPECT_EQ(screen->serversDepth(), 1);

    tapTab(MobileTab::chats);
    view().selectServer(QStringLiteral("310"), QStringLiteral("311"));
    settle();
    reveal.channel(QStringLiteral("311"));
    settle();
    EXPECT_EQ(screen->selectedTab(), MobileTab::servers);
    EXPECT_EQ(coins().orel->id, QStringLiteral("310"));
    EXPECT_EQ(screen->serversDepth(), 2);
    ASSERT_TRUE(screen->serversObserver().top());
    EXPECT_EQ(screen->serversObserver().top()->argument, QStringLiteral("311"));
    // A server the list does not hold changes nothing.
    tapTab(MobileTab::chats);
    reveal.server(QStringLiteral("no-such-server"));
    settle();
    EXPECT_EQ(screen->selectedTab(), MobileTab::chats);
}

TEST_F(PhoneShellScreenTest, BadgesFollowTheUnreadState) {
    auto& reads = container->read(conversations::readStateControllerProvider.notifier());
    conversations::ReadStateState counts = test::readStates({{"dm-erin", 2}});
    reads.setState(counts);
    settle();
    auto badgeOf = [this](MobileTab tab) {
        return shown<TabBadge>(QStringLiteral("mobile-tab-badge:") + mobileTabName(tab));
    };
    ASSERT_NE(badgeOf(MobileTab::chats), nullptr);
    EXPECT_EQ(badgeOf(MobileTab::chats)->count(), 2);
    // Server mentions on the servers cell; the unread dot only without a badge.
    counts = test::readStates({{"conv-320", 4, 0, "320"}});
    reads.setState(counts);
    settle();
    EXPECT_EQ(badgeOf(MobileTab::chats), nullptr);
    EXPECT_NE(shown(QStringLiteral("mobile-tab-dot")), nullptr);
    counts = test::readStates({{"conv-320", 4, 120, "320"}});
    reads.setState(counts);
    settle();
    ASSERT_NE(badgeOf(MobileTab::servers), nullptr);
    EXPECT_EQ(badgeOf(MobileTab::servers)->text(), QStringLiteral("99+"));
    counts = test::readStates({{"conv-320", 4, 99, "320"}});
    reads.setState(counts);
    settle();
    EXPECT_EQ(badgeOf(MobileTab::servers)->text(), QStringLiteral("99"));
    EXPECT_EQ(shown(QStringLiteral("mobile-tab-dot")), nullptr);
    // A muted server's unread messages give no dot.
    container->read(conversations::mutesControllerProvider.notifier()).setState(test::mutedServers({"310"}));
    counts = test::readStates({{"conv-320", 4, 0, "310"}});
    reads.setState(counts);
    settle();
    EXPECT_EQ(shown(QStringLiteral("mobile-tab-dot")), nullptr);
}

TEST_F(PhoneShellScreenTest, FriendRequestsAloneGiveTheChatsCellABadge) {
    auto& notifications = container->read(notifications::notificationsControllerProvider.notifier());
    notifications::NotificationsState state;
    state.items = json::List<contracts::NotificationPayload>(
        {contracts::NotificationPayload::fromJson(Json{{"id", "n1"},
                                                       {"type", "friend_request"},
                                                       {"userId", test::kPhoneMe.toStdString()},
                                                       {"createdAt", "2026-01-01T00:00:00.000Z"}})});
    notifications.setState(state);
    settle();
    auto* badge = shown<TabBadge>(QStringLiteral("mobile-tab-badge:chats"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->count(), 1);
}

class PhoneShellAccountsTest : public test::PhoneShellTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {
            accounts::othersUnreadProvider.overrideWith(
                [this](state::Ref& ref) -> std::int64_t { return ref.watch(others); }),
            supportUnreadCountProvider.overrideWith([this](state::Ref& ref) { return ref.watch(support); })};
    }
    // Values the test moves.
    class Counter : public state::Notifier<int> {
    public:
        int build() override { return 0; }
        void set(int v) { setState(v); }
    };
    state::NotifierProvider<Counter> others{"testOthers"};
    state::NotifierProvider<Counter> support{"testSupport"};
};

TEST_F(PhoneShellAccountsTest, TheAccountsMarkHidesBehindASupportBadge) {
    container->read(others.notifier()).set(3);
    settle();
    EXPECT_NE(shown(QStringLiteral("mobile-tab-accounts-dot")), nullptr);
    container->read(support.notifier()).set(1);
    settle();
    EXPECT_EQ(shown(QStringLiteral("mobile-tab-accounts-dot")), nullptr);
    EXPECT_NE(shown(QStringLiteral("mobile-tab-badge:me")), nullptr);
}

TEST_F(PhoneShellScreenTest, TheChromeReportsItsHeightsAndTheKeyboardOnlyTicks) {
    const auto report = screen->reportOf(MobileTab::chats);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->barHeight, 30 + 64);
    EXPECT_EQ(report->restingHeight, 30 + 64);
    const int refreshes = screen->refreshCount();
    const int ticks = screen->chromeTick();
    keyboard->setInsets({.keyboard = 300, .safeBottom = 34});
    settle();
    const auto up = screen->reportOf(MobileTab::chats);
    EXPECT_EQ(up->barHeight, 306 + 64);
    EXPECT_EQ(up->restingHeight, 94);
    EXPECT_EQ(screen->chromeTick(), ticks + 1);
    EXPECT_EQ(screen->refreshCount(), refreshes);
}

TEST_F(PhoneShellScreenTest, TheVoiceBarDocksAboveTheTabBarWhileInVoice) {
    EXPECT_EQ(shown(QStringLiteral("chrome:ribbon")), nullptr);
    auto& voice = container->read(voice::voiceControllerProvider.notifier());
    voice::VoiceUiState s;
    s.active =
        voice::ActiveVoiceChannel{QStringLiteral("201"), QStringLiteral("Lounge"), QStringLiteral("300")};
    s.connection = voice::VoiceConnectionState::connected;
    voice.setState(s);
    settle();
    auto* bar = shown(QStringLiteral("chrome:ribbon"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 56);
    EXPECT_EQ(screen->reportOf(MobileTab::chats)->barHeight, 30 + 64 + 56);
    auto* status = shown<ui::TextBox>(QStringLiteral("mobile-voice-bar-status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("In voice: only you"));
    // The microphone button mutes; the leave button ends the session and the bar goes.
    auto* mic = shown<StripSquareButton>(QStringLiteral("mobile-voice-bar-mic"));
    ASSERT_NE(mic, nullptr);
    mic->activate();
    settle();
    EXPECT_TRUE(container->read(voice::voiceControllerProvider).muted);
    EXPECT_EQ(shown<StripSquareButton>(QStringLiteral("mobile-voice-bar-mic"))->icon(),
              ui::AppIconName::micSlash);
    shown<StripSquareButton>(QStringLiteral("mobile-voice-bar-leave"))->activate();
    settle();
    EXPECT_EQ(shown(QStringLiteral("chrome:ribbon")), nullptr);
    EXPECT_EQ(screen->reportOf(MobileTab::chats)->barHeight, 30 + 64);
}

// The offer to rejoin a voice channel after a restart is the dock's top line: it stands above the tab bar
// (where the voice bar stands while in voice) and counts in the chrome's heights while it shows.
class PhoneShellLostRowTest : public PhoneShellScreenTest {
protected:
    void SetUp() override {
        shell_slots::shellSlotMakers.set(
            shell_slots::ShellSlot::voiceLostRow,
            [this](state::ProviderContainer&, const shell_slots::ShellSlotArgs&, QWidget* parent) {
                auto* row = new QWidget(parent);
                row->setObjectName(QStringLiteral("voice-lost-slot"));
                row->setFixedHeight(offered ? 56 : 0);
                rows.push_back(row);
                return row;
            });
        PhoneShellScreenTest::SetUp();
    }
    void TearDown() override {
        PhoneShellScreenTest::TearDown();
        shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::voiceLostRow);
    }
    bool offered = false;
    std::vector<QPointer<QWidget>> rows;
};

TEST_F(PhoneShellLostRowTest, TheLostRowDocksAtTheTopOfTheDockAndCountsInTheHeights) {
    EXPECT_EQ(screen->reportOf(MobileTab::chats)->barHeight, 30 + 64);
    QWidget* row = shown(QStringLiteral("voice-lost-slot"));
    ASSERT_NE(row, nullptr);
    for (const auto& r : rows)
        if (r) r->setFixedHeight(56);  // an offer came
    settle();
    settle();
    EXPECT_EQ(row->height(), 56);
    auto* bar = shown(QStringLiteral("chrome:capsule"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(row->mapTo(window.get(), QPoint(0, row->height())).y(), bar->mapTo(window.get(), QPoint()).y());
    EXPECT_EQ(screen->reportOf(MobileTab::chats)->barHeight, 30 + 64 + 56);
    for (const auto& r : rows)
        if (r) r->setFixedHeight(0);  // dismissed
    settle();
    settle();
    EXPECT_EQ(screen->reportOf(MobileTab::chats)->barHeight, 30 + 64);
}

TEST_F(PhoneShellScreenTest, TheVoiceBarNamesTheOthersAndItsStates) {
    auto participant = [](const char* id, const char* name) {
        return contracts::VoiceParticipant::fromJson(Json{{"userId", id},
                                                          {"displayName", name},
                                                          {"username", name},
                                                          {"muted", false},
                                                          {"deafened", false},
                                                          {"streaming", false}});
    };
    voice::VoiceUiState s;
    s.active =
        voice::ActiveVoiceChannel{QStringLiteral("201"), QStringLiteral("Lounge"), QStringLiteral("300")};
    s.connection = voice::VoiceConnectionState::connected;
    s.presence.byChannel = voice::RosterMap().with(
        QStringLiteral("201"), {participant(test::kPhoneMe.toUtf8().constData(), "Demo"),
                                participant("1", "Ann"), participant("2", "Bob"), participant("3", "Cid")});
    const auto status = [&](const voice::VoiceUiState& state) {
        return voiceBarStatus(
            state, test::kPhoneMe, [](const QString&, const QString& name) { return name; }, translator);
    };
    EXPECT_EQ(status(s), QStringLiteral("In voice: you, Ann and 2 more"));
    s.mediaPath = contracts::VoiceMediaPath{.protocol = QStringLiteral("tcp")};
    EXPECT_EQ(status(s), translator.t("voice.path.degraded"));
    s.mediaPath.reset();
    s.connection = voice::VoiceConnectionState::reconnecting;
    EXPECT_EQ(status(s), translator.t("voice.reconnecting"));

    // Deafened: the microphone is dimmed and does nothing; recording replaces it with the record mark.
    s.connection = voice::VoiceConnectionState::connected;
    s.deafened = true;
    auto& voice = container->read(voice::voiceControllerProvider.notifier());
    voice.setState(s);
    settle();
    // The title, then the place in the muted text colour.
    EXPECT_EQ(shown<ui::TextBox>(QStringLiteral("mobile-voice-bar-title"))->text(), QStringLiteral("Lounge"));
    if (auto* place = shown<ui::TextBox>(QStringLiteral("mobile-voice-bar-place"))) {
        EXPECT_TRUE(place->text().startsWith(QStringLiteral(" · ")));
        EXPECT_EQ(place->style().role, ui::Ink::n400);
    }
    auto* mic = shown<StripSquareButton>(QStringLiteral("mobile-voice-bar-mic"));
    ASSERT_NE(mic, nullptr);
    EXPECT_TRUE(mic->dimmed());
    EXPECT_FALSE(mic->enabledForTap());
    s.deafened = false;
    s.recordingVoiceNote = true;
    voice.setState(s);
    settle();
    EXPECT_NE(shown(QStringLiteral("mobile-voice-bar-rec")), nullptr);
    EXPECT_NE(shown(QStringLiteral("mobile-voice-bar-recording")), nullptr);
    // The recording dot pulses.
    QWidget* dot = shown(QStringLiteral("mobile-voice-bar-recording-dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_NE(dot->findChild<ui::MrecPulse*>(), nullptr);
    EXPECT_NE(shown(QStringLiteral("mobile-voice-bar-leave")), nullptr);
    s.recordingVoiceNote = false;
    // Away is the user's status.
    auto& auth = container->read(accounts::authControllerProvider.notifier());
    auto away = auth.state();
    ASSERT_TRUE(away.user);
    away.user->status = QStringLiteral("idle");
    auth.setState(away);
    voice.setState(s);
    settle();
    EXPECT_NE(shown(QStringLiteral("mobile-voice-bar-afk")), nullptr);
    EXPECT_NE(shown(QStringLiteral("mobile-voice-bar-afk-badge")), nullptr);
    EXPECT_NE(shown<StripSquareButton>(QStringLiteral("mobile-voice-bar-afk-return")), nullptr);
}

TEST_F(PhoneShellScreenTest, TheCallScreenFollowsTheSessionToAnotherChannelOnly) {
    auto& voice = container->read(voice::voiceControllerProvider.notifier());
    voice::VoiceUiState s;
    s.active =
        voice::ActiveVoiceChannel{QStringLiteral("201"), QStringLiteral("Lounge"), QStringLiteral("300")};
    s.connection = voice::VoiceConnectionState::connected;
    voice.setState(s);
    settle();
    auto* strip = shown(QStringLiteral("mobile-voice-bar"));
    ASSERT_NE(strip, nullptr);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(120, 28));
    settle();
    ASSERT_NE(find(QStringLiteral("call-screen:201")), nullptr);
    // Moved by the server to another channel: the page follows.
    s.active =
        voice::ActiveVoiceChannel{QStringLiteral("202"), QStringLiteral("Stage"), QStringLiteral("300")};
    voice.setState(s);
    settle();
    settle();
    EXPECT_NE(find(QStringLiteral("call-screen:202")), nullptr);
    // A direct call, or the end of the session, leaves the page on the last channel.
    s.active = voice::ActiveVoiceChannel{QStringLiteral("dm-erin"), QStringLiteral("erin"), std::nullopt,
                                         voice::VoiceSurfaceKind::call};
    voice.setState(s);
    settle();
    settle();
    EXPECT_NE(find(QStringLiteral("call-screen:202")), nullptr);
    voice.leaveChannel();
    settle();
    EXPECT_NE(find(QStringLiteral("call-screen:202")), nullptr);
}

// A local nickname given to the peer of the running call renames the voice bar at once.
TEST_F(PhoneShellScreenTest, TheVoiceBarFollowsTheLocalNicknameOfTheCallsPeer) {
    QString peerId;
    for (const auto& dm : container->read(friends::directChatsProvider).dms) {
        if (dm.conversationId == u"dm-erin") peerId = dm.user.id;
    }
    ASSERT_FALSE(peerId.isEmpty());
    voice::VoiceUiState s;
    s.active = voice::ActiveVoiceChannel{QStringLiteral("dm-erin"), QStringLiteral("erin"), std::nullopt,
                                         voice::VoiceSurfaceKind::call};
    s.connection = voice::VoiceConnectionState::connected;
    container->read(voice::voiceControllerProvider.notifier()).setState(s);
    settle();
    auto* title = shown<ui::TextBox>(QStringLiteral("mobile-voice-bar-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->text().contains(QStringLiteral("Sunny")));
    container->read(preferences::settingsControllerProvider.notifier()).setLocalNickname(peerId, "Sunny");
    settle();
    EXPECT_TRUE(shown<ui::TextBox>(QStringLiteral("mobile-voice-bar-title"))->text().contains("Sunny"))
        << shown<ui::TextBox>(QStringLiteral("mobile-voice-bar-title"))->text().toStdString();
}
