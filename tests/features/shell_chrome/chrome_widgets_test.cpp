// The title bar, the window chrome, the shell header link, the reconnect overlay and the user panel, found
// by their keys and driven with QTest on the offscreen platform.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "core/config/app_identity.h"
#include "core/platform/window_state.h"
#include "fake_window_controls.h"
#include "features/preferences/keys/key_bind_capture.h"
#include "features/shell/chrome/app_title_bar.h"
#include "features/shell/chrome/connection_status.h"
#include "features/shell/chrome/curtain_ring.h"
#include "features/shell/chrome/desktop_window_chrome.h"
#include "features/shell/chrome/reconnect_overlay.h"
#include "features/shell/chrome/shell_header_link.h"
#include "features/shell/chrome/user_panel.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/title_bar_inert.h"
#include "shell_chrome_fixture.h"

using namespace talemo;
using namespace std::chrono_literals;

namespace {

struct TitleBarSetup {
    explicit TitleBarSetup(test::ChromeGraph::Options options = {}) : graph(std::move(options)) {
        QWidget* window = graph.showWindow(900, 100);
        bar = new shell::AppTitleBar(std::make_unique<test::FakeWindowControls>(log), window);
        bar->setGeometry(0, 0, 900, 32);
        graph.expose();
    }
    void present(int count) {
        auto& presence = graph.container->read(shell_slots::desktopShellPresenceProvider.notifier());
        for (int i = 0; i < count; ++i) presence.enter();
        graph.settle();
    }
    test::ChromeGraph graph;
    std::shared_ptr<test::WindowLog> log = std::make_shared<test::WindowLog>();
    shell::AppTitleBar* bar = nullptr;
};

QString textOf(QWidget* w) {
    if (auto* box = dynamic_cast<ui::TextBox*>(w)) return box->text();
    return {};
}

}  // namespace

TEST(AppTitleBar, WindowButtonsAndDragAreaWorkTheWindow) {
    TitleBarSetup s;
    auto* maximize = s.graph.find<shell::WindowButton>("winbtn:maximize");
    ASSERT_TRUE(maximize);
    EXPECT_EQ(maximize->kind(), shell::WindowButtonKind::maximize);
    QTest::mouseClick(s.graph.find("winbtn:minimize"), Qt::LeftButton);
    QTest::mouseClick(maximize, Qt::LeftButton);
    EXPECT_TRUE(s.bar->maximized());
    EXPECT_EQ(maximize->kind(), shell::WindowButtonKind::restore);
    // A double click on the drag area of a maximised window restores it, and maximises it again.
    QWidget* drag = s.graph.find("titlebar:drag");
    ASSERT_TRUE(drag);
    QTest::mouseDClick(drag, Qt::LeftButton);
    EXPECT_EQ(maximize->kind(), shell::WindowButtonKind::maximize);
    QTest::mouseDClick(drag, Qt::LeftButton);
    EXPECT_EQ(maximize->kind(), shell::WindowButtonKind::restore);
    // Dragging starts a system move.
    QTest::mousePress(drag, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(drag, QPoint(40, 12));
    QTest::mouseRelease(drag, Qt::LeftButton, {}, QPoint(40, 12));
    QTest::mouseClick(s.graph.find("winbtn:close"), Qt::LeftButton);
    EXPECT_EQ(s.log->calls, (QStringList{"minimize", "maximize", "restore", "maximize", "move", "close"}));
}

TEST(AppTitleBar, ShowsTheVersionAndTheConnectionLineOnceAShellIsPresent) {
    TitleBarSetup s;
    const bool hasVersion = !config::AppIdentity::version().isEmpty();
    EXPECT_EQ(s.graph.find("titlebar:version") != nullptr, hasVersion);
    EXPECT_FALSE(s.graph.find("connection-status-slot"));
    s.present(1);
    ASSERT_TRUE(s.graph.find("connection-status-slot"));
    EXPECT_TRUE(s.graph.find("titlebar:version"));
    s.graph.setConnection(test::dropped());
    s.graph.clock.advance(1000ms);
    s.graph.settle();
    QWidget* line = s.graph.find("connection-line");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    QWidget* text = s.graph.find("connection-line:connecting");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->accessibleName(), "Connecting…");
}

TEST(AppTitleBar, TabTraversalAndFocusPassedOnFromAHiddenFormStayOutOfTheBar) {
    TitleBarSetup s;
    s.present(1);
    QWidget* window = s.bar->window();
    auto* form = new QWidget(window);
    form->setGeometry(0, 40, 300, 40);
    auto* field = new QLineEdit(form);
    field->setObjectName("content-field");
    auto* below = new QLineEdit(window);
    below->setObjectName("content-below");
    below->setGeometry(0, 90, 300, 30);
    form->show();
    below->show();
    // The bar comes first in the window's focus chain, so the content's controls wrap around into it.
    QWidget::setTabOrder(field, s.graph.find("winbtn:minimize"));
    field->setFocus(Qt::OtherFocusReason);
    s.graph.settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Tab from the content skips the bar's controls.
    QTest::keyClick(field, Qt::Key_Tab);
    s.graph.settle();
    EXPECT_FALSE(s.bar->isAncestorOf(QApplication::focusWidget()));
    EXPECT_NE(QApplication::focusWidget(), nullptr);
    // Hiding the focused form hands focus on; it must not land on a window button.
    field->setFocus(Qt::OtherFocusReason);
    s.graph.settle();
    form->hide();
    s.graph.settle();
    EXPECT_FALSE(s.bar->isAncestorOf(QApplication::focusWidget()));
    // Entering on purpose still works.
    auto controller = s.graph.container->read(shell_slots::titleBarControllerProvider);
    controller->attachScope(s.bar);
    controller->enter();
    s.graph.settle();
    EXPECT_TRUE(controller->hasFocus());
}

TEST(AppTitleBar, PressOnTheBarClosesAnOpenMenu) {
    TitleBarSetup s;
    auto& watch = s.graph.container->read(shell_slots::rootRouteWatchProvider.notifier());
    int pops = 0;
    watch.maybePop = [&] { ++pops; };
    const int nav = 0;
    watch.didPush(&nav, {1, "root"});
    QTest::mouseClick(s.graph.find("titlebar:drag"), Qt::LeftButton);
    EXPECT_EQ(pops, 0);
    watch.didPush(&nav, {2, "adaptive-menu"});
    QTest::mouseClick(s.graph.find("titlebar:drag"), Qt::LeftButton);
    EXPECT_EQ(pops, 1);
}

TEST(TitleBarActions, PlaquesFollowThePresenceTheAccountAndTheCover) {
    {
        TitleBarSetup s;
        EXPECT_FALSE(s.graph.find("titlebar:pin"));
        s.present(1);
        EXPECT_TRUE(s.graph.find("titlebar:pin"));
        EXPECT_TRUE(s.graph.find("chat-members-toggle"));
        EXPECT_TRUE(s.graph.find("titlebar:search"));
        auto* actions = s.graph.find<shell::TitleBarActions>("titlebar-actions");
        ASSERT_TRUE(actions);
        EXPECT_FALSE(actions->inert());

        // The settings on top leave the group usable; a dialog, a menu or an incoming call make it inert.
        auto& watch = s.graph.container->read(shell_slots::rootRouteWatchProvider.notifier());
        const int nav = 0;
        watch.didPush(&nav, {1, "root"});
        watch.didPush(&nav, {2, "settings"});
        s.graph.settle();
        EXPECT_FALSE(actions->inert());
        watch.didPush(&nav, {3, "app-modal"});
        s.graph.settle();
        EXPECT_TRUE(actions->inert());
        EXPECT_TRUE(ui::titleBarInert(s.graph.find("titlebar:pin")));
        EXPECT_EQ(s.graph.find("titlebar:pin")->focusPolicy(), Qt::NoFocus);
        watch.didPop(&nav, 3);
        s.graph.settle();
        EXPECT_FALSE(actions->inert());
        s.graph.container->read(shell_slots::incomingRingCoverProvider.notifier()).set(true);
        s.graph.settle();
        EXPECT_TRUE(actions->inert());
    }
    {
        TitleBarSetup guest({.user = test::demoUser(std::nullopt, true)});
        guest.present(1);
        EXPECT_TRUE(guest.graph.find("titlebar:pin"));
        EXPECT_FALSE(guest.graph.find("chat-members-toggle"));
        EXPECT_FALSE(guest.graph.find("titlebar:search"));
    }
}

TEST(TitleBarActions, GoInertWhileTheCurtainIsUp) {
    test::ChromeGraph::Options options;
    TitleBarSetup s(std::move(options));
    s.present(1);
    auto* actions = s.graph.find<shell::TitleBarActions>("titlebar-actions");
    s.graph.setConnection(test::connectedReady());
    s.graph.settle();
    EXPECT_FALSE(actions->inert());
    shell::ReconnectCurtainConfig config;
    config.delay = std::chrono::seconds(0);
    s.graph.container->read(shell::reconnectCurtainSettingsProvider.notifier()).set(config);
    s.graph.setConnection(test::dropped());
    s.graph.settle();
    EXPECT_TRUE(actions->inert());
}

TEST(DesktopWindowChrome, TitleBarSlotAndToastOffset) {
    EXPECT_EQ(shell::chromeToastTop(true), 84);
    EXPECT_EQ(shell::chromeToastTop(false), 52);
    auto log = std::make_shared<test::WindowLog>();
    shell::windowControlsFactory.set([log](QWidget*) -> std::unique_ptr<shell::WindowControls> {
        return std::make_unique<test::FakeWindowControls>(log);
    });
    {
        test::ChromeGraph graph;
        QWidget* window = graph.showWindow(800, 500);
        auto* content = new QWidget;
        content->setObjectName("content");
        auto* chromeWidget = new shell::DesktopWindowChrome(content, window);
        chromeWidget->setGeometry(window->rect());
        graph.expose();
        ASSERT_TRUE(chromeWidget->titleBar());
        EXPECT_EQ(graph.find("titlebar-slot")->height(), 32);
        EXPECT_EQ(content->geometry(), QRect(0, 32, 800, 468));
        // The edge grips start a system resize.
        QWidget* right = graph.find(QStringLiteral("window-grip:%1").arg(int(Qt::RightEdge)));
        ASSERT_TRUE(right && right->isVisible());
        QTest::mousePress(right, Qt::LeftButton);
        EXPECT_EQ(log->calls, QStringList{QStringLiteral("resize:%1").arg(int(Qt::RightEdge))});
        // Escape inside the title bar goes no further.
        QTest::keyClick(graph.find("titlebar-slot"), Qt::Key_Escape);
    }
    {
        test::ChromeGraph graph;
        QWidget* window = graph.showWindow(800, 500);
        platform::setShellModeScope(window, platform::ShellMode::mobile);
        auto* content = new QWidget;
        auto* chromeWidget = new shell::DesktopWindowChrome(content, window);
        chromeWidget->setGeometry(window->rect());
        graph.expose();
        EXPECT_FALSE(chromeWidget->showsTitleBar());
        EXPECT_EQ(content->geometry(), QRect(0, 0, 800, 500));
    }
    {
        // The root window hands the account's container to its env after the chrome is shown.
        test::ChromeGraph graph;
        QWidget* window = graph.showWindow(800, 500);
        ui::installEnv(window).setContainer(nullptr);
        auto* chromeWidget = new shell::DesktopWindowChrome(new QWidget, window);
        chromeWidget->setGeometry(window->rect());
        graph.expose();
        EXPECT_FALSE(chromeWidget->titleBar());
        ui::installEnv(window).setContainer(graph.container.get());
        EXPECT_TRUE(chromeWidget->titleBar());
    }
    shell::windowControlsFactory.reset();
}

TEST(ShellHeaderLink, CountsItselfAndHandlesTheTitleBarKeys) {
    test::ChromeGraph graph({.open = shell::OpenConversation{false, "conv-1"}});
    QWidget* window = graph.showWindow(800, 500);
    auto* scope = new QWidget(window);
    scope->setGeometry(0, 0, 800, 32);
    auto* first = new QPushButton("first", scope);
    auto* shell = new QWidget;
    auto* field = new QLineEdit(shell);
    QWidget* link = shell::wrapInShellHeaderLink(*graph.container, shell);
    link->setParent(window);
    link->setGeometry(0, 32, 800, 468);
    QWidget* second = shell::wrapInShellHeaderLink(*graph.container, new QWidget);
    second->setParent(window);
    graph.expose();
    EXPECT_EQ(graph.container->read(shell_slots::desktopShellPresenceProvider), 2);

    const auto controller = graph.container->read(shell_slots::titleBarControllerProvider);
    controller->attachScope(scope);
    window->activateWindow();
    field->setFocus();
    graph.settle();
    auto* header = static_cast<shell::ShellHeaderLink*>(link);
    EXPECT_TRUE(header->handleKey(Qt::Key_F6, {}));
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(header->handleKey(Qt::Key_F6, {}));
    EXPECT_EQ(QApplication::focusWidget(), field);
    // While a key-binding capture runs, F6 and Ctrl+F belong to it.
    auto& capture = graph.container->read(preferences::keyBindCaptureProvider.notifier());
    capture.begin();
    EXPECT_FALSE(header->handleKey(Qt::Key_F6, {}));
    EXPECT_FALSE(header->handleKey(Qt::Key_F, Qt::ControlModifier));
    EXPECT_EQ(QApplication::focusWidget(), field);
    capture.end();

    int searches = 0;
    QObject::connect(controller.get(), &shell_slots::TitleBarController::command, [&](auto) { ++searches; });
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searches, 1);
    EXPECT_FALSE(header->handleKey(Qt::Key_K, Qt::ControlModifier));
    // With a dialog on top, during an incoming call or with the settings open the chord goes through.
    auto& watch = graph.container->read(shell_slots::rootRouteWatchProvider.notifier());
    const int nav = 0;
    watch.didPush(&nav, {1, "root"});
    watch.didPush(&nav, {2, "settings"});
    EXPECT_FALSE(header->handleKey(Qt::Key_F, Qt::ControlModifier));
    EXPECT_TRUE(header->handleKey(Qt::Key_F6, {}));  // F6 works on the settings route too
    watch.didPush(&nav, {3, "app-modal"});
    EXPECT_FALSE(header->handleKey(Qt::Key_F6, {}));
    watch.didRemove(&nav, 3);
    watch.didRemove(&nav, 2);
    graph.container->read(shell_slots::incomingRingCoverProvider.notifier()).set(true);
    EXPECT_FALSE(header->handleKey(Qt::Key_F, Qt::ControlModifier));
    EXPECT_EQ(searches, 1);

    delete link;
    delete second;
    graph.settle();
    EXPECT_EQ(graph.container->read(shell_slots::desktopShellPresenceProvider), 0);
}

TEST(ShellHeaderLink, SearchChordWithoutAnOpenConversationGoesThrough) {
    test::ChromeGraph graph;
    QWidget* window = graph.showWindow();
    auto* link = new shell::ShellHeaderLink(*graph.container, new QWidget, window);
    graph.expose();
    EXPECT_FALSE(link->handleKey(Qt::Key_F, Qt::ControlModifier));
    EXPECT_FALSE(link->handleKey(Qt::Key_F, Qt::MetaModifier));
}

namespace {

struct PanelSetup {
    explicit PanelSetup(test::ChromeGraph::Options options = {}, bool wide = true)
        : graph(std::move(options)) {
        QWidget* window = graph.showWindow(300, 100);
        panel = new shell::UserPanel(window);
        panel->setProperty("wide", wide);
        panel->setGeometry(0, 0, 300, 56);
        graph.expose();
    }
    void set(const char* name, bool value) {
        panel->setProperty(name, value);
        graph.settle();
    }
    test::ChromeGraph graph;
    shell::UserPanel* panel = nullptr;
};

}  // namespace

TEST(UserPanel, ShowsTheUserWithTheStatusWordAndDot) {
    struct Case {
        std::optional<QString> status;
        QString word;
        QString dot;
    };
    const Case cases[] = {
        {std::nullopt, "Online", "online"},
        {"idle", "Idle", "idle"},
        {"dnd", "Do not disturb", "dnd"},
        {"invisible", "Invisible", "invisible"},
    };
    for (const auto& c : cases) {
        PanelSetup s({.user = test::demoUser(c.status)});
        EXPECT_EQ(textOf(s.graph.find("user-panel-name")), "ada");
        EXPECT_EQ(textOf(s.graph.find("user-panel-status")), c.word);
        auto* avatar = dynamic_cast<ui::Avatar*>(s.graph.find("user-panel-avatar"));
        ASSERT_TRUE(avatar);
        EXPECT_EQ(avatar->look().status, c.dot);
    }
    // Invisible by the privacy settings: no dot whatever the stored status.
    EXPECT_EQ(shell::UserPanel::dotStatus(true, QString("online")), "offline");
    EXPECT_EQ(shell::UserPanel::statusWord(test::ChromeGraph().translator, true, QString("online")),
              "Invisible");
}

TEST(UserPanel, MuteDoesNotReactWhileDeafened) {
    PanelSetup s;
    auto voice = [&] { return s.graph.container->read(voice::voiceControllerProvider); };
    auto* mute = s.graph.find<shell::UserPanelButton>("user-panel-mute");
    auto* deafen = s.graph.find<shell::UserPanelButton>("user-panel-deafen");
    ASSERT_TRUE(mute && deafen);
    EXPECT_EQ(mute->tooltipText(), "Mute");
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(voice().muted);
    s.set("muted", true);
    EXPECT_EQ(mute->tooltipText(), "Unmute");
    EXPECT_TRUE(mute->state().active);
    s.set("deafened", true);
    EXPECT_FALSE(mute->enabledForTap());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(voice().muted);
    QTest::mouseClick(deafen, Qt::LeftButton);
    EXPECT_TRUE(voice().deafened);
    EXPECT_EQ(deafen->tooltipText(), "Undeafen");
}

TEST(UserPanel, AwayButtonOnlyWhenWideAndNotAGuest) {
    {
        PanelSetup s({}, true);
        EXPECT_TRUE(s.graph.find("user-panel-afk")->isVisible());
        s.set("wide", false);
        EXPECT_FALSE(s.graph.find("user-panel-afk")->isVisible());
        EXPECT_EQ(s.graph.find("user-panel-mute")->width(), 32);
        s.set("wide", true);
        EXPECT_EQ(s.graph.find("user-panel-mute")->width(), 36);
        s.set("inVoice", true);
        EXPECT_EQ(s.graph.find("user-panel-mute")->width(), 32);
    }
    {
        PanelSetup guest({.user = test::demoUser(std::nullopt, true)}, true);
        EXPECT_FALSE(guest.graph.find("user-panel-afk")->isVisible());
        EXPECT_EQ(textOf(guest.graph.find("user-panel-status")), "Guest");
        auto* profile = guest.graph.find<ui::ChromeButton>("user-panel-profile");
        EXPECT_FALSE(profile->enabledForTap());
    }
}

TEST(UserPanel, ButtonsOpenTheSettingsAndTheOwnProfileCard) {
    PanelSetup s({.othersUnread = 3});
    QStringList opened;
    shell_slots::shellOpeners.set(shell_slots::ShellOpener::settings,
                                  [&](state::ProviderContainer&, QWidget*,
                                      const shell_slots::ShellSlotArgs&) { opened << "settings"; });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::ownProfileCard,
        [&](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            opened << "profile:" + args.userId;
            EXPECT_EQ(from, s.panel);
        });
    QTest::mouseClick(s.graph.find("open-settings"), Qt::LeftButton);
    QTest::mouseClick(s.graph.find("user-panel-profile"), Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{"settings", "profile:15018393600002"}));
    EXPECT_TRUE(s.graph.find("user-panel-accounts-dot")->isVisible());
    EXPECT_FALSE(s.graph.find("open-settings-dot")->isVisible());
    shell_slots::shellOpeners.reset(shell_slots::ShellOpener::settings);
    shell_slots::shellOpeners.reset(shell_slots::ShellOpener::ownProfileCard);
}

TEST(UserPanel, EmptyWithoutASignedInUser) {
    PanelSetup s({.user = std::nullopt});
    EXPECT_FALSE(s.panel->isVisible());
}

TEST(ReconnectOverlay, GateShowsTheCurtainAndPhrasesAdvanceEveryPeriod) {
    test::ChromeGraph graph;
    QWidget* window = graph.showWindow(800, 500);
    auto* gate = new shell::GatewayOverlayGate(window);
    gate->setGeometry(window->rect());
    graph.setConnection(test::connectedReady());
    graph.expose();
    EXPECT_FALSE(graph.find("reconnect-curtain"));
    EXPECT_TRUE(gate->testAttribute(Qt::WA_TransparentForMouseEvents));
    shell::ReconnectCurtainConfig config;
    config.delay = std::chrono::seconds(0);
    config.phraseInterval = std::chrono::seconds(5);
    graph.container->read(shell::reconnectCurtainSettingsProvider.notifier()).set(config);
    graph.setConnection(test::dropped());
    graph.settle();
    auto* overlay = graph.find<shell::ReconnectOverlay>("reconnect-curtain");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), window->rect());
    EXPECT_EQ(textOf(graph.find("reconnect-title")), "Reconnecting");
    const int first = overlay->phraseIndex();
    const QString firstPhrase = overlay->phrase();
    graph.clock.advance(4900ms);
    EXPECT_EQ(overlay->phraseIndex(), first);
    graph.clock.advance(100ms);
    EXPECT_EQ(overlay->phraseIndex(), first + 1);
    EXPECT_NE(overlay->phrase(), firstPhrase);
    graph.clock.advance(5000ms);
    EXPECT_EQ(overlay->phraseIndex(), first + 2);
    // Reduced motion (the fixture's): the ring does not turn.
    auto* ring = graph.find<shell::CurtainRing>("reconnect-ring");
    ASSERT_TRUE(ring);
    EXPECT_FALSE(ring->turning());
    graph.setConnection(test::connectedReady());
    graph.settle();
    EXPECT_FALSE(graph.find("reconnect-curtain"));
}

TEST(ConnectionStatusSlot, CrossFadesBetweenTheVersionAndTheLine) {
    TitleBarSetup s;
    s.present(1);
    ui::setReducedMotion(false);
    s.graph.setConnection(test::dropped());
    s.graph.clock.advance(1000ms);
    s.graph.settle();
    QWidget* fallback = s.graph.find("connection-slot");
    QWidget* line = s.graph.find("connection-line");
    ASSERT_TRUE(fallback && line);
    s.graph.clock.advance(120ms);
    EXPECT_TRUE(fallback->isVisible());
    EXPECT_TRUE(line->isVisible());
    s.graph.clock.advance(200ms);
    EXPECT_FALSE(fallback->isVisible());
    EXPECT_TRUE(line->isVisible());
    ui::setReducedMotion(true);
}
