// A tooltip as a user sees it on a real X server: hovering a server of the rail shows its name in a window
// of its own, and what the X server shows there is what the tooltip painted (its themed ground and its
// text), not an empty box. Runs under xvfb-run on Qt's xcb platform (the entry journeys.TooltipOnScreenX11);
// elsewhere it is skipped.
//
// The screen is read with QScreen::grabWindow, which copies the root window with its child windows. A
// plain GetImage of the root window (`xwd -root`, ImageMagick's `import -window root`) shows Qt's second
// and later top-level windows as black boxes under Xvfb, tooltips and menus included, although they are
// drawn: pictures of the running client are taken with the former.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>

#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class TooltipOnScreen : public JourneyTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a real X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        JourneyTest::SetUp();
    }
    static QWidget* shownTip() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel") && w->isVisible()) return w;
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(TooltipOnScreen, ARailServersNameShowsOnTheScreenInTheThemedTooltip) {
    signIn(kAnna);
    const QString server = QStringLiteral("rail:") + kBigServer;
    ASSERT_TRUE(waitShown(server));
    QWidget* tile = find(server);
    // What the toolkit sends a widget after the pointer rests on it.
    const QPoint at = tile->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, tile->mapToGlobal(at));
    QApplication::sendEvent(tile, &hover);
    QWidget* tip = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            tip = shownTip();
            return tip != nullptr;
        },
        kShowWait))
        << "no tooltip";
    auto* label = qobject_cast<QLabel*>(tip);
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().contains(QStringLiteral("Workshop"))) << label->text().toStdString();
    const QImage painted = tip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage onScreen;
    // On screen once the X server has it: the same pixels as the tooltip painted.
    const auto same = [&] {
        settle();
        onScreen = tip->screen()
                       ->grabWindow(0, tip->x(), tip->y(), tip->width(), tip->height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
        if (onScreen.size() != painted.size()) return false;
        int equal = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x) equal += onScreen.pixel(x, y) == painted.pixel(x, y);
        return equal >= painted.width() * painted.height() * 95 / 100;
    };
    EXPECT_TRUE(spinUntil(same, kShowWait)) << "the screen does not show what the tooltip painted";
    // What it painted: a ground that is not black, and text of another lightness on it.
    const QColor ground = painted.pixelColor(painted.width() - 3, painted.height() / 2);
    EXPECT_NE(ground.rgb(), QColor(Qt::black).rgb());
    bool ink = false;
    for (int y = 0; y < painted.height() && !ink; ++y)
        for (int x = 0; x < painted.width() && !ink; ++x)
            ink = std::abs(painted.pixelColor(x, y).lightness() - ground.lightness()) > 80;
    EXPECT_TRUE(ink) << "the tooltip shows no text";
}
