// The client as the host program starts it: built into the program's own first window (one window from
// the first frame on), and the next start's first frame in the scheme Anna chose.
#include "journey_fixture.h"

#include <QPainter>

#include "core/platform/window_geometry.h"
#include "core/theme/color_schemes.h"
#include "core/theme/talemo_theme.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ProgramWindow : public JourneyTest {
protected:
    bool inProgramsWindow() const override { return true; }
    int shownWindows() const {
        int shown = 0;
        for (const QWidget* top : QApplication::topLevelWidgets()) shown += top->isVisible() ? 1 : 0;
        return shown;
    }
};

}  // namespace

TEST_F(ProgramWindow, AnnaSignsInInsideTheProgramsWindowAndItsNextStartOpensInHerScheme) {
    ASSERT_TRUE(waitShown(QStringLiteral("auth-screen")));
    QWidget* top = window()->window();
    EXPECT_EQ(top, programWindow());
    EXPECT_EQ(find(QStringLiteral("auth-screen"))->window(), top);
    EXPECT_EQ(shownWindows(), 1);
    // A fresh profile's first frame had the sign-in screen's colours, and the logos at their places, and
    // the window had the application's icon before it mapped.
    const ui::Tokens& fresh = ui::tokensOf(find(QStringLiteral("auth-screen")));
    EXPECT_EQ(theme::StartLook::freshProfile().bg, fresh.bg);
    const QImage first = programFirstFrame();
    ASSERT_FALSE(first.isNull());
    QImage bare(first.size(), first.format());
    {
        QPainter painter(&bare);
        runner::StartWindow::paintBackdrop(painter, bare.size(), programWindow()->look(), {}, {});
    }
    const QRect brand = runner::StartWindow::brandRect(first.size());
    int logo = 0;
    for (int y = brand.top(); y <= brand.bottom(); ++y) {
        for (int x = brand.left(); x <= brand.right(); ++x) logo += first.pixel(x, y) != bare.pixel(x, y);
    }
    EXPECT_GT(logo, brand.width() * brand.height() / 4);
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());

    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("user-panel-profile")));
    EXPECT_EQ(find(QStringLiteral("user-panel-profile"))->window(), top);
    tap(QStringLiteral("open-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-account-section")));
    tap(QStringLiteral("settings-nav:appearance"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-appearance-section")));
    scrollIntoView(QStringLiteral("scheme-card-paper"));
    tap(QStringLiteral("scheme-card-paper"));
    state::ProviderContainer* graph = ui::envOf(window()).container();
    ASSERT_TRUE(graph);
    ASSERT_TRUE(
        spinUntil([&] { return graph->read(preferences::settingsControllerProvider).schemeId == u"paper"; },
                  kShowWait));
    // The settings layer is the program window's own, above the client.
    EXPECT_EQ(find(QStringLiteral("settings-appearance-section"))->window(), top);
    EXPECT_EQ(shownWindows(), 1);
    // Once the scheme's fade has ended the window shows Paper's background.
    const QColor paper =
        ui::Tokens::fromTheme(theme::buildTalemoTheme(*theme::presetById(u"paper")).tokens).bg;
    ASSERT_TRUE(spinUntil([&] { return ui::tokensOf(window()).bg == paper; }, kShowWait));

    // Started again: the program's first window is painted in Paper before the client is built.
    quitApp();
    startApp();
    EXPECT_EQ(programWindow()->look().bg, paper);
    const QString kept = platform::AppPaths::profileFolder() + u'/' + theme::StartLook::fileName();
    EXPECT_EQ(theme::StartLook::keptIn(kept).bg, paper);
    EXPECT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(kAnna.username)));
    EXPECT_EQ(window()->window(), programWindow());
}

// The window's place is kept for the next start as soon as the window's own geometry is saved, so that an
// end by a signal, a crash or a logout still opens the next start where the window was.
TEST_F(ProgramWindow, AMovedWindowsPlaceIsTheNextStartsPlaceBeforeTheProgramEnds) {
    ASSERT_TRUE(waitShown(QStringLiteral("auth-screen")));
    // The window's place is followed from the desktop shell's binding on, made right after the first frame
    // (it names the window with the version).
    ASSERT_TRUE(spinUntil(
        [&] { return programWindow()->windowTitle().startsWith(QStringLiteral("talemo v")); }, kShowWait));
    const QString kept = platform::AppPaths::profileFolder() + u'/' + theme::StartLook::fileName();
    // The client's smallest window, which the program opens as it is on any screen.
    const QRect moved(programWindow()->x() + 60, programWindow()->y() + 40,
                      int(platform::WindowGeometry::kMinLaunchWidth),
                      int(platform::WindowGeometry::kMinLaunchHeight));
    programWindow()->setGeometry(moved);
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto place = theme::StartLook::keptIn(kept).place;
            return place && place->bounds == moved;
        },
        kShowWait))
        << "kept: " << theme::StartLook::keptIn(kept).encode().toStdString();
    EXPECT_FALSE(theme::StartLook::keptIn(kept).place->maximized);
    // The window's own record says the same place.
    const auto record = platform::WindowGeometry::load();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bounds.toRect(), moved);
    EXPECT_EQ(runner::launchRectangle(theme::StartLook::keptIn(kept).place), moved);
}
