// The desktop shell screen over the demo world: its columns by key, the sidebar seam, the right panel as a
// column or an overlay by width, the logs view without a sidebar and guest mode without a rail.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "../shell_chrome/fake_window_controls.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "features/conversations/data/conversation_data.h"
#include "features/notifications/notifications_controller.h"
#include "features/servers/server_channels.h"
#include "features/shell/chrome/app_title_bar.h"
#include "features/shell/frame/column_resize_handle.h"
#include "features/shell/frame/right_panel.h"
#include "features/shell/frame/right_panel_hosts.h"
#include "features/shell/frame/shell_content.h"
#include "features/shell/frame/shell_sync.h"
#include "features/shell/last_place/last_place_keeper.h"
#include "features/view/voice_chat_on_screen.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "log_capture.h"
#include "read_states.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/text.h"
#include "shell_frame_fixture.h"

using namespace talemo;

namespace {

class AppShellScreenTest : public test::ShellFrameTest {};

class GuestShellTest : public test::ShellFrameTest {
protected:
    void SetUp() override {
        guest = true;
        ShellFrameTest::SetUp();
    }
};

}  // namespace

TEST_F(AppShellScreenTest, ColumnsArePresentByKey) {
    EXPECT_TRUE(shown(QStringLiteral("rail")) ||
                shown(shell_slots::shellSlotName(shell_slots::ShellSlot::serverRail)) ||
                find(QStringLiteral("server-rail")));
    EXPECT_TRUE(shown(QStringLiteral("sidebar-column")));
    EXPECT_TRUE(shown(QStringLiteral("sidebar-resize-seam")));
    EXPECT_TRUE(shown(QStringLiteral("shell-content")));
    // The friends view: the friends column docked at 1400.
    EXPECT_TRUE(shown(QStringLiteral("right-panel:column")));
    EXPECT_EQ(find(QStringLiteral("sidebar-column"))->geometry(), QRect(72, 0, 300, 900));
    EXPECT_EQ(find(QStringLiteral("content-column"))->geometry(), QRect(372, 0, 1400 - 372 - 300, 900));
    EXPECT_NE(find(QStringLiteral("sidebar-search")), nullptr);  // the home sidebar
    EXPECT_TRUE(shown(shell_slots::shellSlotName(shell_slots::ShellSlot::friendsView)));
    EXPECT_TRUE(shown(shell_slots::shellSlotName(shell_slots::ShellSlot::friendsNowColumn)));
}

// The shell's first build shows its columns, rail and content on one turn and makes the view's sidebar on
// the next, so that no one turn of the window holds the whole build.
TEST_F(AppShellScreenTest, TheColumnsComeOnOneTurnAndTheSidebarOnTheNext) {
    delete screen;
    settle();
    screen = new shell::AppShellScreen(false, window.get());
    screen->setGeometry(window->rect());
    screen->show();
    const auto inShell = [this](const char* key) {
        return screen->findChild<QWidget*>(QString::fromLatin1(key)) != nullptr;
    };
    for (int turn = 0; turn < 20 && !inShell("sidebar-column"); ++turn) {
        QCoreApplication::sendPostedEvents();
        state::drainMicrotasks();
    }
    ASSERT_TRUE(inShell("sidebar-column"));
    EXPECT_TRUE(inShell("shell-content"));
    EXPECT_FALSE(inShell("sidebar-search")) << "the home sidebar came on the build's own turn";
    settle();
    EXPECT_TRUE(inShell("sidebar-search"));
    EXPECT_TRUE(shown(QStringLiteral("right-panel:column")));
}

TEST_F(AppShellScreenTest, SeamDragPersistsOnlyAtTheEnd) {
    auto* seam = find<shell::ColumnResizeHandle>(QStringLiteral("sidebar-resize-seam"));
    ASSERT_NE(seam, nullptr);
    const int writes = prefs.store->writes;
    // A press without movement persists nothing.
    seam->dragStart();
    seam->dragEnd();
    settle();
    EXPECT_EQ(prefs.store->writes, writes);

    seam->dragStart();
    seam->dragUpdate(40.4);
    settle();
    EXPECT_EQ(settingsNow().sidebarWidth, 340);
    EXPECT_EQ(find(QStringLiteral("sidebar-column"))->width(), 340);
    EXPECT_EQ(prefs.store->writes, writes);  // live steps are not stored
    // Beyond the maximum the width stops at the computed limit: 1328 - 480 - 300 (the docked friends column).
    seam->dragUpdate(1000);
    settle();
    EXPECT_EQ(settingsNow().sidebarWidth, 480);
    seam->dragUpdate(-1000 - 40.4 + 70 - 300 + 300);
    seam->dragEnd();
    settle();
    EXPECT_EQ(settingsNow().sidebarWidth, 370);
    EXPECT_GT(prefs.store->writes, writes);
    EXPECT_FALSE(seam->dragging());
}

TEST_F(AppShellScreenTest, PanelIsAColumnOrAnOverlayByWidth) {
    // Direct-chat home with no chat: the friends column (300 wide) docks from 1092.
    viewOf().selectDm(QStringLiteral("dm-erin"));
    settle();
    resizeTo(1400, 900);
    EXPECT_TRUE(shown(QStringLiteral("right-panel:column")));
    EXPECT_EQ(screen->shellLayout().placement, shell::RightPanelPlacement::column);

    resizeTo(1000, 900);
    EXPECT_FALSE(shown(QStringLiteral("right-panel:column")));
    EXPECT_FALSE(shown(QStringLiteral("right-panel:overlay")));

    // Opened as an overlay over the content.
    container->read(view::viewControllerProvider.notifier()).toggleDmProfile(true);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("right-panel:overlay")));
    auto* overlay = find(QStringLiteral("right-panel-overlay"));
    EXPECT_EQ(overlay->geometry().right(), 999);

    // A tap outside closes it.
    QTest::mouseClick(find(QStringLiteral("content-column")), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_FALSE(container->read(view::viewControllerProvider).rightOverlayOpen);
    EXPECT_FALSE(shown(QStringLiteral("right-panel:overlay")));

    // Open again, then widen the window until it fits: the overlay closes after the frame and docks.
    container->read(view::viewControllerProvider.notifier()).toggleDmProfile(true);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("right-panel:overlay")));
    resizeTo(1400, 900);
    settle();
    EXPECT_FALSE(container->read(view::viewControllerProvider).rightOverlayOpen);
    EXPECT_TRUE(shown(QStringLiteral("right-panel:column")));
}

TEST_F(AppShellScreenTest, EscapeInsideTheOverlayClosesIt) {
    viewOf().selectDm(QStringLiteral("dm-erin"));
    resizeTo(1000, 900);
    viewOf().toggleDmProfile(true);
    settle();
    auto* box = find(QStringLiteral("right-panel:overlay"));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(container->read(view::viewControllerProvider).rightOverlayOpen);
}

// While an incoming call's cover is up, a tap outside the overlay is the cover's, not a close.
TEST_F(AppShellScreenTest, ATapOutsideTheOverlayUnderTheRingCoverKeepsIt) {
    viewOf().selectDm(QStringLiteral("dm-erin"));
    resizeTo(1000, 900);
    viewOf().toggleDmProfile(true);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("right-panel:overlay")));
    container->read(shell_slots::incomingRingCoverProvider.notifier()).set(true);
    QTest::mouseClick(find(QStringLiteral("content-column")), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_TRUE(container->read(view::viewControllerProvider).rightOverlayOpen);
    container->read(shell_slots::incomingRingCoverProvider.notifier()).set(false);
    QTest::mouseClick(find(QStringLiteral("content-column")), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_FALSE(container->read(view::viewControllerProvider).rightOverlayOpen);
}

TEST_F(AppShellScreenTest, LogsViewHasNoSidebar) {
    viewOf().selectLogs();
    settle();
    EXPECT_FALSE(shown(QStringLiteral("sidebar-column")));
    EXPECT_FALSE(shown(QStringLiteral("sidebar-resize-seam")));
    EXPECT_EQ(find(QStringLiteral("content-column"))->geometry(), QRect(72, 0, 1400 - 72, 900));
    EXPECT_TRUE(shown(shell_slots::shellSlotName(shell_slots::ShellSlot::logsView)));
    viewOf().closeLogs();
    settle();
    EXPECT_TRUE(shown(QStringLiteral("sidebar-column")));
}

TEST_F(AppShellScreenTest, ServerWithoutChannelShowsTheTranslatedNote) {
    viewOf().selectServer(QStringLiteral("srv-none"));
    settle();
    auto* title = find<ui::TextBox>(QStringLiteral("centered-stub-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("No channel selected"));
    auto* hint = find<ui::TextBox>(QStringLiteral("centered-stub-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->text().contains(QStringLiteral("Фаза")));
    viewOf().selectChannel(QStringLiteral("ch-unknown"));
    settle();
    // A channel missing from the list falls back to the channel chat.
    EXPECT_EQ(find<shell::ShellContent>(QStringLiteral("shell-content"))->shownKey(),
              QStringLiteral("chat:ch-unknown"));
}

TEST_F(AppShellScreenTest, EscapeClosesTheOpenDirectChatOnce) {
    viewOf().selectDm(QStringLiteral("dm-erin"));
    settle();
    auto* content = find<shell::ShellContent>(QStringLiteral("shell-content"));
    EXPECT_EQ(content->shownKey(), QStringLiteral("dm:dm-erin"));
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    const auto now = container->read(view::viewControllerProvider);
    // The chats side of the personal coins: back to the friends view.
    EXPECT_EQ(now.view, view::AppView::homeFriends);
    EXPECT_EQ(content->shownKey(), QStringLiteral("friends"));
}

// A direct chat opened before the list holds it shows the spinner while the list is read again; a chat the
// server does not know either is logged and the friends view opens.
TEST_F(AppShellScreenTest, AnUnlistedDirectChatWaitsForTheListThenFallsBackToTheFriendsView) {
    test::LogCapture logs;
    viewOf().selectDm(QStringLiteral("dm-nobody"));
    settle();
    auto* content = find<shell::ShellContent>(QStringLiteral("shell-content"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return container->read(view::viewControllerProvider).view == view::AppView::homeFriends;
    }));
    EXPECT_EQ(logs.matching(QStringLiteral("shell dm.resolve.failed: dm-nobody not in dms:list")).size(), 1);
    settle();
    EXPECT_EQ(content->shownKey(), QStringLiteral("friends"));
}

TEST_F(AppShellScreenTest, AnUnlistedDirectChatTheServerKnowsOpensOnceTheListHoldsIt) {
    Json chat = worldChat(QStringLiteral("dm-erin"));
    chat["conversationId"] = "dm-late";
    Json list = worldAnswer(QStringLiteral("dms:list"));
    list.push_back(chat);
    // The list read at sign-in is answered already; the next read (the resolver's) answers a second later.
    gateway->reply(QStringLiteral("dms:list"), list,
                   {.delay = std::chrono::milliseconds(1000), .times = 0, .first = true});
    viewOf().selectDm(QStringLiteral("dm-late"));
    settle();
    auto* content = find<shell::ShellContent>(QStringLiteral("shell-content"));
    EXPECT_EQ(content->shownKey(), QStringLiteral("missing-dm:dm-late"));
    EXPECT_NE(find(QStringLiteral("missing-dm-spinner")), nullptr);
    clock.advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return content->shownKey() == QStringLiteral("dm:dm-late");
    }));
    EXPECT_EQ(container->read(view::viewControllerProvider).dmId, QStringLiteral("dm-late"));
}

TEST_F(AppShellScreenTest, EscapeWishTakesThePress) {
    viewOf().selectDm(QStringLiteral("dm-erin"));
    settle();
    auto* wrapper = find<shell::EscClosesChat>(QStringLiteral("esc-closes-chat:dm-erin"));
    ASSERT_NE(wrapper, nullptr);
    int asked = 0;
    wrapper->wishes().add([&asked] {
        ++asked;
        return true;
    });
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(container->read(view::viewControllerProvider).dmId, QStringLiteral("dm-erin"));
}

TEST_F(AppShellScreenTest, GlobalHotkeysToggleMuteAndStopDuringCapture) {
    settingsOf().setMuteKey(QStringLiteral("Ctrl+KeyM"));
    auto key = [this](const char* code, bool down) {
        screen->handleGlobalKeyboard({.code = 0, .down = down, .webCode = QString::fromLatin1(code)});
    };
    key("ControlLeft", true);
    key("KeyM", true);
    EXPECT_TRUE(container->read(voice::voiceControllerProvider).muted);
    key("KeyM", true);  // auto-repeat
    EXPECT_TRUE(container->read(voice::voiceControllerProvider).muted);
    key("KeyM", false);
    container->read(preferences::keyBindCaptureProvider.notifier()).begin();
    key("KeyM", true);
    EXPECT_TRUE(container->read(voice::voiceControllerProvider).muted);
    container->read(preferences::keyBindCaptureProvider.notifier()).end();
    // The capture reset the router: Ctrl must be pressed again.
    key("KeyM", false);
    key("KeyM", true);
    EXPECT_TRUE(container->read(voice::voiceControllerProvider).muted);
    key("ControlLeft", true);
    key("KeyM", false);
    key("KeyM", true);
    EXPECT_FALSE(container->read(voice::voiceControllerProvider).muted);
}

// A guest's window is not remembered for the next start; a member's is.
TEST_F(GuestShellTest, AGuestsShellKeepsNoLastPlace) {
    settle();
    EXPECT_FALSE(container->exists(shell::lastPlaceKeeperProvider));
}

TEST_F(AppShellScreenTest, AMembersShellKeepsTheLastPlace) {
    settle();
    EXPECT_TRUE(container->exists(shell::lastPlaceKeeperProvider));
}

TEST_F(GuestShellTest, NoRailAndTheContentOnlyInTheServerView) {
    EXPECT_EQ(find(QStringLiteral("server-rail")), nullptr);
    EXPECT_EQ(find(shell_slots::shellSlotName(shell_slots::ShellSlot::serverRail)), nullptr);
    EXPECT_TRUE(shown(shell_slots::shellSlotName(shell_slots::ShellSlot::guestStrip)) ||
                find(shell_slots::shellSlotName(shell_slots::ShellSlot::guestStrip)));
    EXPECT_EQ(find(QStringLiteral("sidebar-column"))->x(), 0);
    EXPECT_FALSE(shown(QStringLiteral("shell-content")));
    viewOf().selectServer(QStringLiteral("srv-guest"), QStringLiteral("ch-guest"));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("shell-content")));
    EXPECT_TRUE(shown(shell_slots::shellSlotName(shell_slots::ShellSlot::serverSidebar)));
}

TEST_F(AppShellScreenTest, OpenChatNotificationsAreMarkedReadOnlyWithFocus) {
    test::LogCapture logs;
    auto& focus = container->read(platform::windowFocusProvider.notifier());
    focus.set(false);
    contracts::NotificationPayload n;
    n.id = QStringLiteral("n-1");
    n.type = contracts::NotificationType::dmMessage;
    n.userId = test::kShellDemoMe;
    n.conversationId = QStringLiteral("dm-erin");
    n.createdAt = QStringLiteral("2026-12-17T09:00:00.000Z");
    auto& notes = container->read(notifications::notificationsControllerProvider.notifier());
    notes.setState({.items = json::List<contracts::NotificationPayload>(std::vector{n})});
    auto requested = [&] {
        const auto items = container->read(notifications::notificationsControllerProvider).items;
        return (!items.empty() && items[0].readAt) || logs.contains(QStringLiteral("notifications markRead"));
    };
    viewOf().selectDm(QStringLiteral("dm-erin"));
    settle();
    QTest::qWait(100);
    settle();
    // Left open in a background window: stays unread.
    EXPECT_FALSE(requested());
    EXPECT_EQ(shell::unreadNotificationsOf(*container, QStringLiteral("dm-erin")), QStringList({"n-1"}));
    // Coming back marks it.
    focus.set(true);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settle();
        return requested();
    }));
}

// A voice channel's messages count as seen only while its chat is on screen: opening the channel marks
// nothing, showing its chat marks its notifications read.
TEST_F(AppShellScreenTest, AVoiceChannelsNotificationsAreMarkedReadOnceItsChatShows) {
    test::LogCapture logs;
    container->read(platform::windowFocusProvider.notifier()).set(true);
    viewOf().selectServer(QStringLiteral("srv-voice"), QStringLiteral("vc-1"));
    settle();
    contracts::ChannelPayload voice;
    voice.id = QStringLiteral("vc-1");
    voice.name = QStringLiteral("Hangout");
    voice.type = QStringLiteral("voice");
    voice.conversationId = QStringLiteral("conv-vc-1");
    servers::ServerChannelsState channels;
    channels.serverId = QStringLiteral("srv-voice");
    channels.channels = json::List<contracts::ChannelPayload>(std::vector{voice});
    container->read(servers::serverChannelsProvider.notifier()).setState(channels);
    contracts::NotificationPayload n;
    n.id = QStringLiteral("n-vc");
    n.type = contracts::NotificationType::channelMessage;
    n.userId = test::kShellDemoMe;
    n.conversationId = QStringLiteral("conv-vc-1");
    n.createdAt = QStringLiteral("2026-12-17T09:00:00.000Z");
    container->read(notifications::notificationsControllerProvider.notifier())
        .setState({.items = json::List<contracts::NotificationPayload>(std::vector{n})});
    auto requested = [&] {
        const auto items = container->read(notifications::notificationsControllerProvider).items;
        return (!items.empty() && items[0].readAt) || logs.contains(QStringLiteral("notifications markRead"));
    };
    settle();
    QTest::qWait(100);
    settle();
    EXPECT_FALSE(requested()) << "the voice channel's chat is not on screen";
    container->read(view::voiceChatOnScreenProvider.notifier()).shown(QStringLiteral("vc-1"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settle();
        return requested();
    }));
}

TEST_F(AppShellScreenTest, TaskbarCountFollowsUnreadDirectChats) {
    auto& read = container->read(conversations::readStateControllerProvider.notifier());
    conversations::ReadStateState s;
    test::putRead(s, QStringLiteral("dm-erin"), 3);
    test::putRead(s, QStringLiteral("not-listed"), 5);  // a chat that is not in the list does not count
    test::putRead(s, QStringLiteral("ch-1"), 0, 2, QStringLiteral("srv-1"));
    read.setState(s);
    EXPECT_EQ(container->read(shell::taskbarUnreadCountProvider), 5);
    EXPECT_FALSE(container->read(shell::unmutedServerUnreadProvider));
    test::putRead(s, QStringLiteral("ch-1"), 1, 2);
    read.setState(s);
    EXPECT_TRUE(container->read(shell::unmutedServerUnreadProvider));
}

TEST_F(AppShellScreenTest, TheHomeSearchFieldWritesIn13AndAHalfPixels) {
    viewOf().selectDm(QStringLiteral("dm-erin"));
    settle();
    QLineEdit* field = nullptr;
    for (auto* edit : window->findChildren<QLineEdit*>(QStringLiteral("sidebar-search-input"))) {
        if (edit->isVisible()) field = edit;
    }
    ASSERT_NE(field, nullptr);
    // Sizes are logical pixels, kept in points at 96 dpi so the half pixel stays.
    EXPECT_DOUBLE_EQ(field->font().pointSizeF() / 0.75, 13.5);
}

TEST_F(AppShellScreenTest, ClosingTheOverlayGivesTheFocusBack) {
    viewOf().selectDm(QStringLiteral("dm-erin"));
    resizeTo(1000, 900);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) GTEST_SKIP() << "this platform gives no window the focus";
    QLineEdit* field = nullptr;
    for (auto* edit : window->findChildren<QLineEdit*>(QStringLiteral("sidebar-search-input"))) {
        if (edit->isVisible()) field = edit;
    }
    ASSERT_NE(field, nullptr);
    field->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
    container->read(shell::rightPanelFocusReturnProvider)->notePointerDown();
    viewOf().toggleDmProfile(true);
    settle();
    QTest::qWait(20);
    settle();
    auto* box = find(QStringLiteral("right-panel:overlay"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Escape);
    settle();
    EXPECT_EQ(find(QStringLiteral("right-panel:overlay")), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(AppShellScreenTest, TheContainerOutlivesAShellThatIsGone) {
    // Signing out takes the shell down while the account's container stays for the sign-in screen: what the
    // shell listened to must not reach it any more.
    delete screen;
    screen = nullptr;
    viewOf().selectLogs();
    settingsOf().setSidebarWidth(300, true);
    container->read(platform::windowFocusProvider.notifier()).set(false);
    container->read(platform::windowFocusProvider.notifier()).set(true);
    container->read(conversations::readStateControllerProvider.notifier())
        .setState(test::readStates({{"dm-erin", 2}}));
    settle();
    SUCCEED();
}

TEST_F(AppShellScreenTest, TheTitleBarsMembersToggleHidesAndShowsTheMemberColumnAndRemembersIt) {
    auto log = std::make_shared<test::WindowLog>();
    auto* bar = new shell::AppTitleBar(std::make_unique<test::FakeWindowControls>(log), window.get());
    bar->setGeometry(0, 0, 1400, 32);
    bar->show();
    bar->raise();
    container->read(shell_slots::desktopShellPresenceProvider.notifier()).enter();
    viewOf().selectServer(QStringLiteral("200"), QStringLiteral("230"));
    settle();
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    auto* toggle = find<ui::TitleBarPlaque>(QStringLiteral("chat-members-toggle"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(toggle->enabledForTap());
    // Beside a text channel the member list is docked by default: the toggle is lit and offers to hide it.
    EXPECT_TRUE(shown(shell_slots::shellSlotName(shell_slots::ShellSlot::membersPanel)));
    EXPECT_TRUE(toggle->plaqueActive());
    EXPECT_EQ(toggle->tooltipText(), tr.t("memberList.hide"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_FALSE(shown(shell_slots::shellSlotName(shell_slots::ShellSlot::membersPanel)));
    EXPECT_FALSE(shown(QStringLiteral("right-panel:column")));
    EXPECT_FALSE(settingsNow().rightPanelServer) << "remembered";
    EXPECT_FALSE(toggle->plaqueActive());
    EXPECT_EQ(toggle->tooltipText(), tr.t("memberList.show"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_TRUE(shown(shell_slots::shellSlotName(shell_slots::ShellSlot::membersPanel)));
    EXPECT_TRUE(settingsNow().rightPanelServer);
    container->read(shell_slots::desktopShellPresenceProvider.notifier()).leave();
}
