// Press, swipe and wheel gestures on the manual clock.
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "kit_fixture.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/directional_drag.h"
#include "shared/widgets/smooth_wheel_scroll.h"
#include "shared/widgets/surface_tap_group.h"
#include "shared/widgets/swipe_to_reply.h"

namespace talemo::test {
namespace {

using namespace ui;
using std::chrono::milliseconds;

class Gestures : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        setReducedMotion(false);
    }
    QWidget* box(QRect geometry) {
        auto* w = new QWidget(window.get());
        w->setGeometry(geometry);
        w->show();
        return w;
    }
};

TEST_F(Gestures, LongPressAfter320MsWithFeedbackFrom120Ms) {
    QWidget* row = box({0, 0, 600, 80});
    QWidget* bubble = new QWidget(row);
    bubble->setGeometry(100, 10, 400, 60);
    std::vector<QPointF> opened;
    ContextPress press(row, [&](QPointF at) { opened.push_back(at); });
    press.setAnchor(bubble);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(200, 40));
    clock.advance(milliseconds(119));
    EXPECT_EQ(press.progress(), 0);
    clock.advance(milliseconds(120));  // 239 ms: the feedback runs
    EXPECT_GT(press.progress(), 0);
    EXPECT_DOUBLE_EQ(press.smallestScale(), 385.0 / 400.0);  // a wide bubble shrinks by 15
    EXPECT_EQ(press.origin(), QPointF(300, 40));             // towards the bubble's centre
    EXPECT_TRUE(opened.empty());
    clock.advance(milliseconds(81));  // 320 ms
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QPointF(row->mapToGlobal(QPoint(200, 40))));
    clock.advance(milliseconds(250));
    EXPECT_EQ(press.progress(), 0);  // settled back
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_EQ(opened.size(), 1u);

    bubble->setGeometry(100, 10, 100, 60);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(150, 40));
    EXPECT_DOUBLE_EQ(press.smallestScale(), 0.95);  // a narrow one by 5 %
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(150, 40));
}

// A red 300 × 60 box at (100, 100) on white with a blue child on its first 20 pixels, drawn at the scale of
// its press.
class PressScale : public Gestures {
protected:
    void SetUp() override {
        Gestures::SetUp();
        window->setAutoFillBackground(true);
        window->setPalette(QPalette(Qt::white));
        target = filled(window.get(), QRect(100, 100, 300, 60), Qt::red);
        filled(target, QRect(0, 0, 20, 60), Qt::blue);
        press = new ContextPress(target, [](QPointF) {});
        drawAtPressScale(*press);
    }
    // Painted rather than auto-filled, as the kit's widgets are: not opaque to Qt.
    class Filled : public QWidget {
    public:
        Filled(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {}

    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

    private:
        QColor colour_;
    };
    static QWidget* filled(QWidget* parent, QRect geometry, QColor colour) {
        auto* w = new Filled(parent, colour);
        w->setGeometry(geometry);
        w->show();
        return w;
    }
    QColor at(int x, int y) { return window->grab().toImage().pixelColor(x, y); }
    QWidget* target = nullptr;
    ContextPress* press = nullptr;
};

TEST_F(PressScale, AHeldPressDrawsTheElementAndItsChildrenShrunkAboutItsCentre) {
    EXPECT_EQ(at(102, 130), QColor(Qt::blue));
    EXPECT_EQ(at(124, 130), QColor(Qt::red));
    EXPECT_EQ(at(397, 130), QColor(Qt::red));
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(150, 30));
    clock.advance(milliseconds(310));  // the feedback has nearly run its 200 ms
    ASSERT_LT(press->scale(), 0.953);
    // 300 wide shrinks by 15 about x = 250: each side moves in by about 7 px, the child with the left one.
    EXPECT_EQ(at(102, 130), QColor(Qt::white));
    EXPECT_EQ(at(124, 130), QColor(Qt::blue));
    EXPECT_EQ(at(397, 130), QColor(Qt::white));
    EXPECT_EQ(at(250, 130), QColor(Qt::red));
    EXPECT_EQ(at(250, 100), QColor(Qt::white)) << "the top edge moves in as well";
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(150, 30));
    clock.advance(milliseconds(250));
    EXPECT_EQ(press->scale(), 1);
    EXPECT_EQ(at(102, 130), QColor(Qt::blue));
    EXPECT_EQ(at(124, 130), QColor(Qt::red));
    EXPECT_EQ(at(397, 130), QColor(Qt::red));
    EXPECT_EQ(target->graphicsEffect(), nullptr) << "the element draws directly again at rest";
}

TEST_F(PressScale, ACancelledPressComesBackAndAnOpacityTheElementHadStays) {
    auto* dim = new QGraphicsOpacityEffect(target);
    dim->setOpacity(0.5);
    target->setGraphicsEffect(dim);
    const QColor dimmed = at(200, 130);
    EXPECT_NEAR(dimmed.green(), 128, 2);
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(150, 30));
    clock.advance(milliseconds(310));
    EXPECT_EQ(at(397, 130), QColor(Qt::white));
    EXPECT_EQ(at(200, 130), dimmed) << "still drawn at half opacity while shrunk";
    QTest::mouseMove(target, QPoint(150, 60));  // beyond the touch slop: cancelled
    clock.advance(milliseconds(250));
    EXPECT_EQ(press->scale(), 1);
    EXPECT_EQ(at(397, 130), dimmed);
    auto* restored = qobject_cast<QGraphicsOpacityEffect*>(target->graphicsEffect());
    ASSERT_TRUE(restored);
    EXPECT_DOUBLE_EQ(restored->opacity(), 0.5);
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(150, 60));
}

TEST_F(Gestures, TapsMovesAndDisabledPressesOpenNothing) {
    QWidget* row = box({0, 0, 600, 80});
    int opened = 0;
    ContextPress press(row, [&](QPointF) { ++opened; });
    // A tap: no feedback at all.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(50, 40));
    clock.advance(milliseconds(60));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(50, 40));
    clock.advance(milliseconds(400));
    EXPECT_EQ(press.progress(), 0);
    EXPECT_EQ(opened, 0);
    // Moved beyond the touch slop within 120 ms: no shrink, no menu.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(50, 40));
    clock.advance(milliseconds(50));
    QTest::mouseMove(row, QPoint(50, 60));
    clock.advance(milliseconds(400));
    EXPECT_EQ(press.progress(), 0);
    EXPECT_EQ(opened, 0);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(50, 60));
    // While the message's own menu is open.
    press.setEnabled(false);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(50, 40));
    clock.advance(milliseconds(400));
    EXPECT_EQ(opened, 0);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(50, 40));
}

TEST_F(Gestures, DoubleTap) {
    QWidget* row = box({0, 0, 600, 80});
    int taps = 0;
    ContextPress press(row, [](QPointF) {});
    press.setOnDoubleTap([&] { ++taps; });
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(50, 40));
    clock.advance(milliseconds(100));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(taps, 1);
}

TEST(DirectionalDrag, AcceptsOnlyTheWantedDirectionPastTheSlop) {
    DirectionalDrag left(DragDirection::left);
    EXPECT_FALSE(left.move(-1, true));
    EXPECT_TRUE(left.move(-0.5, true));  // 1.5 > the mouse slop
    left.reset();
    EXPECT_FALSE(left.move(30, false));  // the other way never accepts
    left.reset();
    EXPECT_FALSE(left.move(-18, false));
    EXPECT_TRUE(left.move(-1, false));  // past the touch slop
    DirectionalDrag right(DragDirection::right);
    EXPECT_TRUE(right.move(2, true));
}

class Swipe : public Gestures {
protected:
    // Presses at `screenX` (from the screen's left edge) and drags by `dx` in steps; returns true on reply.
    bool swipe(double screenX, int dx, bool cancel = false) {
        const QRect screen = window->screen()->geometry();
        QWidget* row = box({0, 100, 1000, 60});
        bool replied = false;
        auto* s = new SwipeToReply(row, [&] { replied = true; });  // the row owns it
        const QPoint start =
            row->mapFromGlobal(QPoint(screen.left() + int(screenX), row->mapToGlobal(QPoint()).y() + 30));
        QTest::mousePress(row, Qt::LeftButton, {}, start);
        const int step = dx < 0 ? -4 : 4;
        QPoint at = start;
        for (int moved = 0; std::abs(moved) < std::abs(dx); moved += step) {
            at.rx() += step;
            QTest::mouseMove(row, at);
        }
        lastOffset = s->offset();
        if (cancel) s->pointerCancelled();
        QTest::mouseRelease(row, Qt::LeftButton, {}, at);
        clock.advance(milliseconds(200));
        EXPECT_EQ(s->offset(), 0) << "springs back";
        delete row;
        return replied;
    }
    double lastOffset = 0;
};

TEST_F(Swipe, ThresholdsLimitsAndEdges) {
    EXPECT_TRUE(swipe(300, -60));
    EXPECT_FALSE(swipe(300, -52));
    EXPECT_TRUE(swipe(500, -120));
    EXPECT_EQ(lastOffset, -SwipeToReply::kMaxPull);
    EXPECT_FALSE(swipe(300, 60));
    EXPECT_EQ(lastOffset, 0) << "never to the right";
    EXPECT_FALSE(swipe(30, -60)) << "near the left edge";
    EXPECT_EQ(lastOffset, 0) << "an ignored press moves nothing";
    EXPECT_FALSE(swipe(window->screen()->geometry().width() - 30, -60)) << "near the right edge";
    EXPECT_TRUE(swipe(100, -60));
    EXPECT_FALSE(swipe(300, -70, true)) << "a pointer cancel never replies";
}

TEST_F(Gestures, WheelStepsAddUpAndArriveAfter150Ms) {
    auto* area = new QScrollArea(window.get());
    area->setGeometry(0, 0, 300, 300);
    auto* content = new QWidget;
    content->resize(280, 3000);
    area->setWidget(content);
    area->show();
    settle();
    SmoothWheelScroll wheel(area);
    QScrollBar* bar = area->verticalScrollBar();
    wheel.step(100);
    EXPECT_EQ(wheel.pendingTarget(), 100);
    clock.advance(milliseconds(16));
    wheel.step(100);
    EXPECT_EQ(wheel.pendingTarget(), 200);
    clock.advance(milliseconds(16));
    wheel.step(100);
    EXPECT_EQ(wheel.pendingTarget(), 300);
    clock.advance(milliseconds(140));
    EXPECT_LT(bar->value(), 300);
    clock.advance(milliseconds(20));
    EXPECT_EQ(bar->value(), 300);
    EXPECT_EQ(wheel.pendingTarget(), std::nullopt);

    bar->setValue(bar->maximum());
    wheel.step(100);  // at the end with nothing pending: nothing to do
    EXPECT_EQ(wheel.pendingTarget(), std::nullopt);

    setReducedMotion(true);
    bar->setValue(0);
    wheel.step(100);
    EXPECT_EQ(bar->value(), 100);  // jumps
}

TEST_F(Gestures, PopupsOfASurfaceGroupCountAsInsideIt) {
    QWidget* panel = box({600, 0, 300, 600});
    surface_tap_group::open(panel, "rightPanel");
    QWidget* button = new QWidget(panel);
    button->setGeometry(10, 10, 40, 40);
    // A pop-up of the panel drawn elsewhere in the window (the layer stack), and one of another surface.
    QWidget* hoverBar = box({100, 100, 200, 40});
    EXPECT_EQ(surface_tap_group::wrap(hoverBar, button), "rightPanel");
    QWidget* stranger = box({100, 300, 200, 40});
    EXPECT_EQ(surface_tap_group::wrap(stranger, window.get()), "");
    const auto at = [&](QWidget* w) { return w->mapToGlobal(QPoint(5, 5)); };
    EXPECT_TRUE(surface_tap_group::containsTap(panel, at(button)));
    EXPECT_TRUE(surface_tap_group::containsTap(panel, at(hoverBar)));
    EXPECT_FALSE(surface_tap_group::containsTap(panel, at(stranger)));
    hoverBar->hide();
    EXPECT_FALSE(surface_tap_group::containsTap(panel, at(hoverBar)));
}

}  // namespace
}  // namespace talemo::test
