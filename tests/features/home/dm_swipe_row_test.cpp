// The swipe row: its release rules as tables, and a row in a window driven by the pointer on the manual
// clock (the settle time, the one open row, the buttons, the edge bands).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "../../support/manual_clock.h"
#include "shared/widgets/dm_swipe_row.h"
#include "shared/widgets/kit/motion.h"

using namespace talemo;
using ui::swipe::Fire;
using ui::swipe::Release;

TEST(DmSwipeRules, ReleaseFiresOpensOrCloses) {
    struct Case {
        const char* name;
        qreal offset, velocity;
        int leading, trailing;
        Release expected;
    };
    // A row 390 wide: a full swipe needs max(234, n × 74 + 48).
    const Case cases[] = {
        {"past the reach on the trailing side fires the last trailing button",
         -234,
         0,
         0,
         2,
         {0, Fire::lastTrailing}},
        {"just short of the reach opens the trailing buttons", -233, 0, 0, 2, {-148, Fire::none}},
        {"past the reach on the leading side fires the first leading button",
         234,
         0,
         1,
         0,
         {0, Fire::firstLeading}},
        {"three buttons need their own width and the margin", -234, 0, 0, 3, {-222, Fire::none}},
        {"three buttons fire at 270", -270, 0, 0, 3, {0, Fire::lastTrailing}},
        {"a slow release at a quarter of the buttons closes", -37, 0, 0, 2, {0, Fire::none}},
        {"past half the buttons opens", -75, 0, 0, 2, {-148, Fire::none}},
        {"an outward fling opens from any offset", -10, -401, 0, 2, {-148, Fire::none}},
        {"a fling back closes even past half", -120, 401, 0, 2, {0, Fire::none}},
        {"exactly the fling speed is no fling", -10, -400, 0, 2, {0, Fire::none}},
        {"moving back slower than a fling keeps it open", -120, 399, 0, 2, {-148, Fire::none}},
        {"moving back at exactly the fling speed closes it", -120, 400, 0, 2, {0, Fire::none}},
        {"leading: an outward fling opens", 5, 401, 1, 0, {74, Fire::none}},
        {"leading: a fling back closes", 60, -401, 1, 0, {0, Fire::none}},
        {"at rest nothing happens", 0, 900, 1, 1, {0, Fire::none}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::swipe::released(c.offset, c.velocity, 390, c.leading, c.trailing), c.expected)
            << c.name;
    }
}

TEST(DmSwipeRules, DragStaysWithinTheSidesThatHaveButtons) {
    EXPECT_EQ(ui::swipe::dragged(0, -500, 390, 0, 2), -351);  // 0.9 of the width
    EXPECT_EQ(ui::swipe::dragged(0, 500, 390, 0, 2), 0);      // no leading buttons
    EXPECT_EQ(ui::swipe::dragged(-20, 30, 390, 0, 2), 0);
    EXPECT_EQ(ui::swipe::dragged(10, 400, 390, 1, 0), 351);
    EXPECT_TRUE(ui::swipe::acceptsDragAt(45, 390));
    EXPECT_FALSE(ui::swipe::acceptsDragAt(44, 390));
    EXPECT_FALSE(ui::swipe::acceptsDragAt(346, 390));
    EXPECT_TRUE(ui::swipe::acceptsDragAt(345, 390));
}

TEST(DmSwipeRules, ButtonsShareTheStripAndTheOuterOneTakesTheSurplus) {
    using V = std::vector<qreal>;
    EXPECT_EQ(ui::swipe::buttonWidths(100, 2, false), (V{50, 50}));
    EXPECT_EQ(ui::swipe::buttonWidths(200, 2, false), (V{74, 126}));
    EXPECT_EQ(ui::swipe::buttonWidths(200, 2, true), (V{126, 74}));
    EXPECT_FALSE(ui::swipe::labelsShown(147, 2));
    EXPECT_TRUE(ui::swipe::labelsShown(147.5, 2));
}

namespace {

enum class Act { archive, remove, pin };

QString actName(const Act& a) {
    switch (a) {
        case Act::archive:
            return QStringLiteral("archive");
        case Act::remove:
            return QStringLiteral("delete");
        case Act::pin:
            return QStringLiteral("pin");
    }
    return {};
}

class DmSwipeRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(false);
        window = std::make_unique<QWidget>();
        window->resize(390, 300);
        first = makeRow(0);
        second = makeRow(70);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        ui::setKitClock(nullptr);
    }
    ui::DmSwipeRow<Act>* makeRow(int y) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("content"));
        std::vector<ui::DmSwipeButton<Act>> leading = {
            {Act::pin, QStringLiteral("Pin"), ui::AppIconName::pin, Qt::blue}};
        std::vector<ui::DmSwipeButton<Act>> trailing = {
            {Act::archive, QStringLiteral("Archive"), ui::AppIconName::archive, Qt::gray},
            {Act::remove, QStringLiteral("Delete"), ui::AppIconName::trash, Qt::red}};
        auto* row = new ui::DmSwipeRow<Act>(
            content, leading, trailing, [this](Act a) { fired.push_back(a); }, actName, window.get());
        row->setGeometry(0, y, 390, 62);
        return row;
    }
    // Sends a pointer event to a widget at a point of the window.
    void send(QWidget* to, QEvent::Type type, QPointF atWindow, Qt::MouseButtons buttons) {
        const QPointF global = window->mapToGlobal(atWindow);
        QMouseEvent e(type, to->mapFromGlobal(global), atWindow, global, Qt::LeftButton, buttons, {});
        QApplication::sendEvent(to, &e);
    }
    // A drag along the row's middle line from x to x + dx in steps of 10 ms, then a release.
    void drag(ui::SwipeRowBase* row, qreal x, qreal dx, int steps = 10, int msPerStep = 10) {
        const qreal y = row->geometry().center().y();
        QWidget* target = row->child();
        send(target, QEvent::MouseButtonPress, {x, y}, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i) {
            clock.advance(std::chrono::milliseconds(msPerStep));
            send(target, QEvent::MouseMove, {x + dx * i / steps, y}, Qt::LeftButton);
        }
        send(target, QEvent::MouseButtonRelease, {x + dx, y}, Qt::NoButton);
    }
    void settle() { clock.advance(std::chrono::milliseconds(240)); }

    test::ManualClock clock;
    std::unique_ptr<QWidget> window;
    ui::DmSwipeRow<Act>* first = nullptr;
    ui::DmSwipeRow<Act>* second = nullptr;
    std::vector<Act> fired;
};

}  // namespace

TEST_F(DmSwipeRowTest, ASlowDragPastHalfOpensTheRowOverTheSettleTime) {
    // 100 px in 200 ms: 500 px/s would be a fling; the last 100 ms decide, so slow it down at the end.
    drag(first, 300, -90, 30, 20);
    EXPECT_EQ(first->offset(), -90);
    EXPECT_TRUE(first->settling());
    clock.advance(std::chrono::milliseconds(110));
    EXPECT_LT(first->offset(), -90);
    EXPECT_GT(first->offset(), -148);
    clock.advance(std::chrono::milliseconds(120));
    EXPECT_EQ(first->offset(), -148);
    EXPECT_EQ(ui::SwipeRowBase::openRow(), first);
    EXPECT_TRUE(fired.empty());
    // Both buttons at full width show their labels.
    auto* remove = window->findChild<QWidget*>(QStringLiteral("dm-swipe-action:delete"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->width(), 74);
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("dm-swipe-label:delete")));
}

TEST_F(DmSwipeRowTest, AFullSwipeFiresTheOuterButtonAndLeavesTheRowClosed) {
    drag(first, 340, -250, 25, 20);
    EXPECT_EQ(fired, std::vector<Act>{Act::remove});
    settle();
    EXPECT_EQ(first->offset(), 0);
    EXPECT_EQ(ui::SwipeRowBase::openRow(), nullptr);

    fired.clear();
    drag(first, 60, 240, 24, 20);
    EXPECT_EQ(fired, std::vector<Act>{Act::pin});
}

TEST_F(DmSwipeRowTest, FlingsOpenAndCloseWhateverTheDistance) {
    drag(first, 300, -20, 2, 10);  // 1000 px/s outward
    settle();
    EXPECT_EQ(first->offset(), -148);
    drag(first, 200, 40, 2, 10);  // back past half of the buttons, but fast
    settle();
    EXPECT_EQ(first->offset(), 0);
}

TEST_F(DmSwipeRowTest, ADragInAnEdgeBandLeavesTheRowAlone) {
    drag(first, 360, -200, 20, 20);
    settle();
    EXPECT_EQ(first->offset(), 0);
    EXPECT_TRUE(fired.empty());
}

TEST_F(DmSwipeRowTest, OpeningASecondRowClosesTheFirst) {
    drag(first, 300, -100, 50, 20);
    settle();
    ASSERT_EQ(first->offset(), -148);
    drag(second, 300, -100, 50, 20);
    settle();
    EXPECT_EQ(second->offset(), -148);
    EXPECT_EQ(first->offset(), 0);
    EXPECT_EQ(ui::SwipeRowBase::openRow(), second);
}

TEST_F(DmSwipeRowTest, AButtonFiresItsActionAndATapOnTheContentCloses) {
    drag(first, 300, -100, 50, 20);
    settle();
    auto* archive = first->findChild<QWidget*>(QStringLiteral("dm-swipe-action:archive"));
    ASSERT_TRUE(archive && archive->isVisible());
    QTest::mouseClick(archive, Qt::LeftButton);
    EXPECT_EQ(fired, std::vector<Act>{Act::archive});
    settle();
    EXPECT_EQ(first->offset(), 0);
    EXPECT_EQ(ui::SwipeRowBase::openRow(), nullptr);

    fired.clear();
    drag(first, 300, -100, 50, 20);
    settle();
    auto* shield = first->findChild<QWidget*>(QStringLiteral("dm-swipe-shield"));
    ASSERT_TRUE(shield && shield->isVisible());
    QTest::mouseClick(shield, Qt::LeftButton, {}, QPoint(50, 30));
    settle();
    EXPECT_EQ(first->offset(), 0);
    EXPECT_TRUE(fired.empty());
}
