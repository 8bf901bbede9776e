// The window a later start of the program brings to front.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "window_raise.h"

using namespace talemo;

TEST(WindowRaise, TheRootWindowComesBackFromTheTray) {
    QWidget root;
    root.setObjectName(QStringLiteral("RootWindow"));
    root.show();
    root.hide();  // hidden in the tray
    QWidget other;
    other.setObjectName(QStringLiteral("call-popout"));
    other.show();
    ASSERT_NE(root.windowHandle(), nullptr);
    QWindow* chosen = runner::windowToRaise(QGuiApplication::topLevelWindows());
    ASSERT_EQ(chosen, root.windowHandle());
    runner::raiseWindow(chosen);
    EXPECT_TRUE(root.isVisible());
}

TEST(WindowRaise, WithoutARootWindowTheFirstShownOne) {
    QWidget hidden;
    hidden.show();
    hidden.hide();
    QWidget shown;
    shown.show();
    EXPECT_EQ(runner::windowToRaise(QGuiApplication::topLevelWindows()), shown.windowHandle());
    EXPECT_EQ(runner::windowToRaise({}), nullptr);
}

TEST(WindowRaise, AMaximisedWindowComesBackMaximised) {
    QWidget root;
    root.setObjectName(QStringLiteral("RootWindow"));
    root.showMaximized();
    ASSERT_NE(root.windowHandle(), nullptr);
    root.setWindowState(root.windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(root.isMinimized());
    QWindow* chosen = runner::windowToRaise(QGuiApplication::topLevelWindows());
    ASSERT_EQ(chosen, root.windowHandle());
    runner::raiseWindow(chosen);
    EXPECT_FALSE(root.isMinimized());
    EXPECT_TRUE(root.isMaximized());
    EXPECT_TRUE(root.isVisible());
}
