// The title bar's shared state: the route kind on top, the presence count and the focus scope.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/kit/layers.h"
#include "shell_chrome_fixture.h"

using namespace talemo;
using shell_slots::RootOverlayKind;
using shell_slots::RootRouteWatch;

TEST(RootRouteWatch, KindFollowsTheTopRoute) {
    test::ChromeGraph graph;
    auto& watch = graph.container->read(shell_slots::rootRouteWatchProvider.notifier());
    const int nav = 0, other = 0;
    const auto kind = [&] { return graph.container->read(shell_slots::rootRouteWatchProvider); };
    watch.didPush(&nav, {1, "root"});
    EXPECT_EQ(kind(), RootOverlayKind::none);
    watch.didPush(&nav, {2, "settings"});
    EXPECT_EQ(kind(), RootOverlayKind::settings);
    watch.didPush(&nav, {3, "app-modal"});
    EXPECT_EQ(kind(), RootOverlayKind::dialog);
    watch.didPop(&nav, 3);
    EXPECT_EQ(kind(), RootOverlayKind::settings);
    // A replaced route keeps its place; a route replacing one that is not in the list is appended.
    watch.didReplace(&nav, 2, {4, "adaptive-menu"});
    EXPECT_EQ(kind(), RootOverlayKind::menu);
    ASSERT_EQ(watch.routes().size(), 2u);
    EXPECT_EQ(watch.routes()[1].id, 4u);
    watch.didReplace(&nav, 99, {5, "settings"});
    EXPECT_EQ(watch.routes().size(), 3u);
    EXPECT_EQ(kind(), RootOverlayKind::settings);
    watch.didRemove(&nav, 5);
    watch.didRemove(&nav, 4);
    EXPECT_EQ(kind(), RootOverlayKind::none);
    // Another navigator: the list starts afresh before its route is added.
    watch.didPush(&nav, {6, "settings"});
    watch.didPush(&other, {7, "settings"});
    EXPECT_EQ(watch.routes().size(), 1u);
    EXPECT_EQ(kind(), RootOverlayKind::none);
}

TEST(DesktopShellPresence, CountsShellsAndNeverGoesBelowZero) {
    test::ChromeGraph graph;
    auto& presence = graph.container->read(shell_slots::desktopShellPresenceProvider.notifier());
    presence.enter();
    presence.enter();
    EXPECT_EQ(graph.container->read(shell_slots::desktopShellPresenceProvider), 2);
    presence.leave();
    presence.leave();
    presence.leave();
    EXPECT_EQ(graph.container->read(shell_slots::desktopShellPresenceProvider), 0);
}

TEST(TitleBarController, EntersTheTitleBarAndReturnsWhereFocusWas) {
    test::ChromeGraph graph;
    QWidget* window = graph.showWindow();
    auto* field = new QLineEdit(window);
    field->setGeometry(0, 100, 200, 30);
    auto* scope = new QWidget(window);
    scope->setGeometry(0, 0, 300, 32);
    auto* first = new QPushButton("a", scope);
    auto* second = new QPushButton("b", scope);
    second->move(100, 0);
    graph.expose();
    window->activateWindow();
    field->setFocus();
    graph.settle();
    const auto controller = graph.container->read(shell_slots::titleBarControllerProvider);

    // Before the title bar is attached, enter only remembers where focus is.
    controller->enter();
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(controller->returnTarget(), field);

    controller->attachScope(scope);
    controller->enter();
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(controller->hasFocus());
    // Remembering again from inside the title bar keeps the earlier target.
    second->setFocus();
    controller->rememberReturn();
    EXPECT_EQ(controller->returnTarget(), field);
    controller->leave();
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(controller->hasFocus());

    // A target that is gone: focus just leaves the title bar.
    controller->enter();
    delete field;
    controller->leave();
    EXPECT_FALSE(controller->hasFocus());
}

TEST(TitleBarController, OpenSearchSendsTheCommand) {
    test::ChromeGraph graph;
    const auto controller = graph.container->read(shell_slots::titleBarControllerProvider);
    int commands = 0;
    QObject::connect(
        controller.get(), &shell_slots::TitleBarController::command,
        [&](shell_slots::TitleBarCommand c) { commands += c == shell_slots::TitleBarCommand::openSearch; });
    controller->openSearch();
    EXPECT_EQ(commands, 1);
}

TEST(RootRouteWatch, FollowsTheLayersOfTheWindow) {
    test::ChromeGraph graph;
    QWidget* window = graph.showWindow();
    auto owner = std::make_unique<QObject>();
    ui::LayerHost& layers = ui::envOf(window).layers();
    shell_slots::watchLayerStack(&layers, *graph.container, owner.get());
    graph.expose();
    const auto kind = [&] { return graph.container->read(shell_slots::rootRouteWatchProvider); };
    EXPECT_EQ(kind(), RootOverlayKind::none);
    auto* menu = new ui::Layer(QStringLiteral("adaptive-menu"), false);
    layers.push(menu);
    EXPECT_EQ(kind(), RootOverlayKind::menu);
    // A press on the title bar asks the watch to close the menu.
    auto& watch = graph.container->read(shell_slots::rootRouteWatchProvider.notifier());
    ASSERT_TRUE(watch.maybePop);
    watch.maybePop();
    graph.settle();
    EXPECT_EQ(kind(), RootOverlayKind::none);
    layers.push(new ui::Layer(QStringLiteral("app-modal"), false));
    EXPECT_EQ(kind(), RootOverlayKind::dialog);
    // Without its owner the feed stops.
    owner.reset();
    layers.push(new ui::Layer(QStringLiteral("adaptive-menu"), false));
    EXPECT_EQ(kind(), RootOverlayKind::dialog);
}
