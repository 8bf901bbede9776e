// The in-window drag session and the reorderable list on it, driven with QTest on the offscreen platform.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "kit_fixture.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/reorderable_list.h"

namespace talemo::test {
namespace {

using namespace ui;

class Row : public QLabel {
public:
    explicit Row(int i) : QLabel(QString::number(i)) { setObjectName(QStringLiteral("row-%1").arg(i)); }
    QSize sizeHint() const override { return {200, 40}; }
};

class DragTest : public KitTest {
protected:
    ReorderableList* makeList(int rows, QWidget* parent, reorder::Axis axis = reorder::Axis::vertical) {
        auto* list = new ReorderableList(axis, parent);
        for (int i = 0; i < rows; ++i) list->addRow(new Row(i));
        list->onReorder = [this](int from, int to) { reorders.emplace_back(from, to); };
        list->onReorderEnd = [this](int insert) { ends.push_back(insert); };
        return list;
    }
    // Presses row `index` at its centre and moves the pointer by `dy` in steps.
    void pressAndMove(ReorderableList* list, int index, int dy) {
        QWidget* row = list->row(index);
        const QPoint centre = row->rect().center();
        QTest::mousePress(row, Qt::LeftButton, {}, centre);
        QPoint at = row->mapTo(window.get(), centre);
        const int step = dy > 0 ? 5 : -5;
        for (int moved = 0; std::abs(moved) < std::abs(dy); moved += step) {
            at.ry() += step;
            QTest::mouseMove(window.get(), at);
        }
        last = at;
    }
    QString order(ReorderableList* list) const {
        QString s;
        for (int i = 0; i < list->count(); ++i) s += list->row(i)->objectName().mid(4);
        return s;
    }
    std::vector<std::pair<int, int>> reorders;
    std::vector<int> ends;
    QPoint last;
};

// The flight as a raised card: its corners open and the theme's drop shadow around it; without a radius the
// square copy, every corner filled.
TEST_F(DragTest, ACardFlightHasOpenRoundedCornersAndTheThemesShadow) {
    struct Case {
        std::optional<qreal> radius;
        bool cornerOpen;
    };
    for (const Case& c : {Case{8.0, true}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.radius.value_or(0));
        auto* source = new QLabel(QStringLiteral("carol"), window.get());
        source->setAutoFillBackground(true);
        source->setGeometry(10, 10, 200, 40);
        source->show();
        DragSession::Options options;
        options.cardRadius = c.radius;
        auto* session = DragSession::begin(source, {100, 20}, options, {});
        QTest::mousePress(source, Qt::LeftButton, {}, {100, 20});
        QTest::mouseMove(window.get(), {110, 60});
        auto* flight = find<QWidget>("drag-flight");
        ASSERT_NE(flight, nullptr);
        EXPECT_EQ(flight->size(), QSize(200, 40)) << "as wide as the row";
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(flight->graphicsEffect());
        EXPECT_EQ(shadow != nullptr, c.cornerOpen);
        if (shadow) {
            EXPECT_EQ(shadow->blurRadius(), tokensOf(window.get()).panelShadow.blur);
            shadow->setEnabled(false);
        }
        QImage picture(flight->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        flight->render(&picture, {}, {}, QWidget::DrawChildren);
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)) == 0, c.cornerOpen);
        EXPECT_EQ(qAlpha(picture.pixel(100, 20)), 255);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, {110, 60});
        session->abort();
        delete source;
        settle();
    }
}

// A row whose content grows after it was laid out (a slot whose row gets its text later) is laid out again:
// the rows below move down and the list, in its parent's layout, grows to hold them.
TEST_F(DragTest, ARowThatGrowsAfterItWasLaidOutMovesTheOthersAndGrowsTheList) {
    auto* host = new QWidget(window.get());
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    auto* list = makeList(1, host);
    column->addWidget(list);
    column->addStretch(1);
    auto* slot = new QWidget;
    auto* inner = new QVBoxLayout(slot);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* grower = new QWidget;
    grower->setMinimumHeight(20);
    inner->addWidget(grower);
    list->setRows({list->row(0), slot});
    host->resize(200, 400);
    host->show();
    settle();
    ASSERT_EQ(list->height(), 60);
    grower->setMinimumHeight(50);
    settle();
    EXPECT_EQ(slot->height(), 50);
    EXPECT_EQ(list->height(), 90);
    EXPECT_EQ(slot->y(), 40);
}

TEST_F(DragTest, BelowTheThresholdNothingStarts) {
    auto* list = makeList(5, window.get());
    list->setGeometry(0, 0, 200, 200);
    list->show();
    QWidget* row = list->row(2);
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    QTest::mouseMove(window.get(), row->mapTo(window.get(), row->rect().center()) + QPoint(0, 1));
    EXPECT_FALSE(list->dragging());
    EXPECT_EQ(find<QWidget>("drag-flight"), nullptr);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, row->mapTo(window.get(), row->rect().center()));
    settle();
    EXPECT_TRUE(reorders.empty());
}

TEST_F(DragTest, DraggingPastANeighboursMiddleReorders) {
    auto* list = makeList(5, window.get());
    list->setGeometry(0, 0, 200, 200);
    list->show();
    pressAndMove(list, 2, 25);  // the copy's lower edge past row 3's middle
    ASSERT_TRUE(list->dragging());
    auto* flight = find<QWidget>("drag-flight");
    ASSERT_NE(flight, nullptr);
    EXPECT_EQ(flight->geometry().topLeft(), QPoint(0, 80 + 25));  // the grabbed point stays under the pointer
    EXPECT_EQ(list->insertIndex(), 4);
    EXPECT_EQ(list->shownOffset(3), -40);  // reduced motion: the gap is at its target at once
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
    settle();
    EXPECT_EQ(ends, std::vector<int>{4});
    EXPECT_EQ(reorders, (std::vector<std::pair<int, int>>{{2, 3}}));
    EXPECT_EQ(order(list), "01324");
    EXPECT_EQ(list->row(2)->geometry().top(), 80);
    EXPECT_EQ(find<QWidget>("drag-flight"), nullptr);
}

TEST_F(DragTest, TheDraggedRowsFocusWaitsForItInsteadOfPassingToTheNextRow) {
    auto* list = makeList(5, window.get());
    list->setGeometry(0, 0, 200, 200);
    for (int i = 0; i < list->count(); ++i) list->row(i)->setFocusPolicy(Qt::StrongFocus);
    list->show();
    list->row(2)->setFocus(Qt::MouseFocusReason);
    pressAndMove(list, 2, 25);
    ASSERT_TRUE(list->dragging());
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "no other row takes the focus while row 2 flies";
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
    settle();
    EXPECT_EQ(order(list), "01324");
    EXPECT_EQ(QApplication::focusWidget(), list->row(3)) << "the moved row has its focus back";
}

TEST_F(DragTest, EscapeCancelsWithoutAReport) {
    auto* list = makeList(5, window.get());
    list->setGeometry(0, 0, 200, 200);
    list->show();
    pressAndMove(list, 0, 90);
    ASSERT_TRUE(list->dragging());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(list->dragging());
    EXPECT_EQ(find<QWidget>("drag-flight"), nullptr);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
    settle();
    EXPECT_TRUE(reorders.empty());
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(order(list), "01234");
    EXPECT_EQ(list->shownOffset(1), 0);
}

TEST_F(DragTest, WithAnEscapeHandlerEscapeEndsTheDragAndTheReleaseStillReports) {
    auto* source = new QLabel(QStringLiteral("header"), window.get());
    source->setGeometry(0, 0, 200, 40);
    source->show();
    std::vector<QString> calls;
    DragSession::Handlers handlers;
    handlers.started = [&](QPoint) { calls.push_back(QStringLiteral("started")); };
    handlers.moved = [&](QPoint) { calls.push_back(QStringLiteral("moved")); };
    handlers.dropped = [&](QPoint) { calls.push_back(QStringLiteral("dropped")); };
    handlers.cancelled = [&] { calls.push_back(QStringLiteral("cancelled")); };
    handlers.escaped = [&] { calls.push_back(QStringLiteral("escaped")); };
    QPointer<DragSession> session = DragSession::begin(source, QPoint(20, 20), {}, std::move(handlers));
    QTest::mouseMove(window.get(), QPoint(20, 30));
    ASSERT_TRUE(session && session->dragging());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(session && session->dragging());
    EXPECT_EQ(find<QWidget>("drag-flight"), nullptr);
    QTest::mouseMove(window.get(), QPoint(20, 60));  // the finger still moves: nothing follows
    EXPECT_EQ(calls, (std::vector<QString>{"started", "moved", "escaped"}));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(20, 60));
    settle();
    EXPECT_EQ(calls, (std::vector<QString>{"started", "moved", "escaped", "cancelled"}));
    EXPECT_FALSE(session);
}

// A raised flight's drop shadow reaches past its box; once the flight is gone the window shows what a full
// repaint paints there: after a drop its owner ends, after Escape, and after Escape with an escape handler.
TEST_F(DragTest, AFlightThatEndsLeavesNoShadowOnScreen) {
    enum class End { drop, escape, escapeHandled };
    for (End end : {End::drop, End::escape, End::escapeHandled}) {
        SCOPED_TRACE(int(end));
        auto* source = new QLabel(QStringLiteral("carol"), window.get());
        source->setAutoFillBackground(true);
        source->setGeometry(10, 10, 200, 40);
        source->show();
        DragSession::Options options;
        options.cardRadius = 8.0;
        DragSession::Handlers handlers;
        if (end == End::escapeHandled) handlers.escaped = [] {};
        QPointer<DragSession> session = DragSession::begin(source, {100, 20}, options, std::move(handlers));
        QTest::mousePress(source, Qt::LeftButton, {}, {100, 20});
        for (int y = 40; y <= 400; y += 40) QTest::mouseMove(window.get(), {400, y});
        settle();
        ASSERT_NE(find<QWidget>("drag-flight"), nullptr);
        shownOnScreen(window.get());  // the flight and its shadow are on screen
        if (end != End::drop) QTest::keyClick(window.get(), Qt::Key_Escape);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, {400, 400});
        if (session) session->abort();
        settle();
        EXPECT_EQ(find<QWidget>("drag-flight"), nullptr);
        EXPECT_TRUE(shownOnScreen(window.get()) == repaintedWhole(window.get()));
        delete source;
        settle();
    }
}

TEST_F(DragTest, DropOutsideTheListLandsAtTheEnd) {
    auto* list = makeList(3, window.get());
    list->setGeometry(0, 0, 200, 120);
    list->show();
    pressAndMove(list, 0, 400);  // far below the list
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
    settle();
    EXPECT_EQ(ends, std::vector<int>{3});
    EXPECT_EQ(reorders, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_EQ(order(list), "120");
}

TEST_F(DragTest, CopyPastTheViewportEdgeScrollsUpToTwentyEveryTwentyMs) {
    auto* area = new QScrollArea(window.get());
    area->setGeometry(0, 0, 220, 200);
    area->setFrameShape(QFrame::NoFrame);
    auto* list = makeList(20, nullptr);
    list->resize(200, 800);
    area->setWidget(list);
    area->show();
    settle();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    pressAndMove(list, 3, 65);  // the copy (rows 120..160 → 185..225) sticks out by 25
    ASSERT_TRUE(list->dragging());
    clock.advance(std::chrono::milliseconds(20));
    settle();
    EXPECT_EQ(bar->value(), 20);
    clock.advance(std::chrono::milliseconds(20));
    settle();
    EXPECT_EQ(bar->value(), 40);
    // The rows under the still pointer are chosen again after each step.
    EXPECT_GT(list->insertIndex(), 5);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(bar->value(), 40);  // cancelled: no more steps
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
}

TEST_F(DragTest, DelayedStartNeedsTheHold) {
    auto* list = makeList(5, window.get());
    list->setStart(ReorderableList::Start::delayed);
    list->setGeometry(0, 0, 200, 200);
    list->show();
    QWidget* row = list->row(1);
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(list->dragging());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(list->dragging());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, row->mapTo(window.get(), row->rect().center()));
    settle();
}

TEST_F(DragTest, MovesWithoutAPointerFollowTheReorderRule) {
    auto* list = makeList(4, window.get());
    list->setGeometry(0, 0, 200, 160);
    list->show();
    list->moveRow(1, ReorderableList::Move::forward);
    list->moveRow(0, ReorderableList::Move::toEnd);
    list->moveRow(0, ReorderableList::Move::back);  // the first row has no move back
    list->moveRow(3, ReorderableList::Move::toStart);
    EXPECT_EQ(reorders, (std::vector<std::pair<int, int>>{{1, 2}, {0, 3}, {3, 0}}));
    EXPECT_EQ(order(list), "0213");
}

TEST_F(DragTest, TheCopyLiftsAsTheDragStartsAndLowersAsItGlidesIntoItsSlot) {
    setReducedMotion(false);
    auto* list = makeList(5, window.get());
    list->setGeometry(0, 0, 200, 200);
    list->show();
    std::vector<double> decorated;
    list->setProxyDecorator([&](QWidget* flight, int index, double lift) {
        EXPECT_EQ(flight, find<QWidget>("drag-flight"));
        EXPECT_EQ(index, 2);
        decorated.push_back(lift);
    });
    pressAndMove(list, 2, 25);
    ASSERT_TRUE(list->dragging());
    EXPECT_EQ(list->liftValue(), 0);
    // 250 ms, linear.
    clock.advance(std::chrono::milliseconds(128));
    EXPECT_NEAR(list->liftValue(), 128.0 / 250, 0.07);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(list->liftValue(), 1);
    ASSERT_FALSE(decorated.empty());
    EXPECT_EQ(decorated.back(), 1);

    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
    clock.advance(std::chrono::milliseconds(128));
    EXPECT_NEAR(list->liftValue(), 1 - 128.0 / 250, 0.07);
    EXPECT_TRUE(reorders.empty());  // still gliding
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(decorated.back(), 0);
    EXPECT_EQ(reorders, (std::vector<std::pair<int, int>>{{2, 3}}));
    EXPECT_EQ(list->liftValue(), 0);
}

TEST_F(DragTest, UnderReducedMotionTheCopyIsLiftedAtOnceWithTheDefaultShadow) {
    auto* list = makeList(3, window.get());
    list->setGeometry(0, 0, 200, 120);
    list->show();
    pressAndMove(list, 0, 10);
    ASSERT_TRUE(list->dragging());
    EXPECT_EQ(list->liftValue(), 1);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(find<QWidget>("drag-flight")->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->blurRadius(), 16);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
    settle();
}

TEST_F(DragTest, AReversedListStartsAtTheFarEndAndScrollsTowardsIt) {
    auto* small = makeList(5, window.get());
    small->setReversed(true);
    small->setGeometry(0, 0, 200, 200);
    small->show();
    EXPECT_EQ(small->row(0)->geometry(), QRect(0, 160, 200, 40));
    EXPECT_EQ(small->row(4)->geometry(), QRect(0, 0, 200, 40));
    pressAndMove(small, 0, -25);  // the copy's upper edge past row 1's middle
    EXPECT_EQ(small->insertIndex(), 2);
    EXPECT_EQ(small->shownOffset(1), 40);  // row 1 moves down into the dragged slot
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
    settle();
    EXPECT_EQ(reorders, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(order(small), "10234");
    delete small;
    reorders.clear();

    auto* area = new QScrollArea(window.get());
    area->setGeometry(0, 0, 220, 200);
    area->setFrameShape(QFrame::NoFrame);
    auto* list = makeList(20, nullptr);
    list->setReversed(true);
    list->resize(200, 800);
    area->setWidget(list);
    area->show();
    settle();
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());  // the start of a reversed list: its far end
    settle();
    ASSERT_EQ(bar->value(), 600);
    pressAndMove(list, 3, -65);  // the copy (viewport 40..80 → -25..15) sticks out above by 25
    ASSERT_TRUE(list->dragging());
    clock.advance(std::chrono::milliseconds(20));
    settle();
    EXPECT_EQ(bar->value(), 580);
    clock.advance(std::chrono::milliseconds(20));
    settle();
    EXPECT_EQ(bar->value(), 560);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, last);
    settle();
}

TEST_F(DragTest, RowsOfferTheirMovesAsAccessibilityActions) {
    struct Case {
        reorder::Axis axis;
        Qt::LayoutDirection direction;
        int row;
        QStringList names;  // the moves offered, by translation key (no translator in the test)
        QString action;     // done
        std::pair<int, int> reported;
    };
    const std::vector<Case> cases{
        {reorder::Axis::vertical,
         Qt::LeftToRight,
         0,
         {"kit.reorder.down", "kit.reorder.toEnd"},
         "kit.reorder.toEnd",
         {0, 3}},
        {reorder::Axis::vertical,
         Qt::LeftToRight,
         3,
         {"kit.reorder.toStart", "kit.reorder.up"},
         "kit.reorder.up",
         {3, 2}},
        {reorder::Axis::vertical,
         Qt::LeftToRight,
         1,
         {"kit.reorder.toStart", "kit.reorder.up", "kit.reorder.down", "kit.reorder.toEnd"},
         "kit.reorder.down",
         {1, 2}},
        {reorder::Axis::horizontal,
         Qt::LeftToRight,
         1,
         {"kit.reorder.toStart", "kit.reorder.left", "kit.reorder.right", "kit.reorder.toEnd"},
         "kit.reorder.right",
         {1, 2}},
        {reorder::Axis::horizontal,
         Qt::RightToLeft,
         1,
         {"kit.reorder.toStart", "kit.reorder.right", "kit.reorder.left", "kit.reorder.toEnd"},
         "kit.reorder.left",
         {1, 2}},
    };
    for (const Case& c : cases) {
        reorders.clear();
        auto* list = makeList(4, window.get(), c.axis);
        list->setLayoutDirection(c.direction);
        list->setGeometry(0, 0, 400, 160);
        list->show();
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(list->row(c.row));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        QAccessibleActionInterface* actions = row->actionInterface();
        ASSERT_NE(actions, nullptr);
        QStringList offered = actions->actionNames();
        offered.removeIf([](const QString& name) { return !name.startsWith("kit.reorder."); });
        EXPECT_EQ(offered, c.names) << c.row;
        actions->doAction(c.action);
        EXPECT_EQ(reorders, (std::vector<std::pair<int, int>>{c.reported})) << c.action.toStdString();
        delete list;
    }
}

TEST(TearOffTable, APressLeavesItsRowsBandPast24AcrossOrBeyondTheVisibleEnds) {
    const QRect row(100, 50, 300, 32);
    const QPoint press(200, 66);
    struct Case {
        reorder::Axis axis;
        QPoint at;
        QRect visible;
        bool off;
    };
    const auto h = reorder::Axis::horizontal;
    for (const Case& c :
         std::vector<Case>{{h, {200, 90}, row, false},  // 24 below: still on the row
                           {h, {200, 91}, row, true},
                           {h, {200, 41}, row, true},
                           {h, {76, 66}, row, false},
                           {h, {75, 66}, row, true},
                           {h, {424, 66}, row, true},
                           {h, {423, 66}, row, false},
                           {h, {0, 66}, QRect(), false},  // nothing visible known: across only
                           {reorder::Axis::vertical, {225, 66}, row, true},
                           {reorder::Axis::vertical, {200, 20}, row, true},
                           {reorder::Axis::vertical, {210, 30}, row, false}})
        EXPECT_EQ(tearOffLeaves(c.axis, press, c.at, c.visible), c.off) << c.at.x() << "," << c.at.y();
}

}  // namespace
}  // namespace talemo::test
