// The reorderable list's geometry under every interface scale: gap choice, gaps, drop slot, auto-scroll.
#include <gtest/gtest.h>

#include "reorderable_list/reorder_core.h"

namespace talemo::test {
namespace {

using reorder::Axis;
using reorder::ReorderCore;

constexpr double kRow = 40;
const QPointF kOrigin(100, 50);  // where the list sits on the screen

// Five rows of 40 local units, drawn at `scale` from kOrigin.
ReorderCore fiveRows(double scale, Axis axis = Axis::vertical, bool reversed = false) {
    ReorderCore core(axis, reversed);
    std::vector<QRectF> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back(axis == Axis::vertical ? QRectF(0, kRow * i, 200, kRow)
                                              : QRectF(kRow * i, 0, kRow, 30));
    core.setItems(rows);
    core.setTransform(QTransform::fromTranslate(kOrigin.x(), kOrigin.y()).scale(scale, scale));
    return core;
}
// The global centre of row i at rest.
QPointF centreOf(const ReorderCore& core, int i) {
    return core.transform().map(QPointF(core.axis() == Axis::vertical ? 100 : kRow * i + kRow / 2,
                                        core.axis() == Axis::vertical ? kRow * i + kRow / 2 : 15));
}

class ReorderScale : public ::testing::TestWithParam<double> {};

TEST_P(ReorderScale, TheGapMovesWhenTheCopyCrossesANeighboursMiddleOnScreen) {
    const double s = GetParam();
    ReorderCore core = fiveRows(s);
    const QPointF press = centreOf(core, 2) + QPointF(7, 3);
    core.start(2, press);
    EXPECT_EQ(core.dragOffsetGlobal(), QPointF(100 * s + 7, 20 * s + 3));
    EXPECT_EQ(core.itemSizeGlobal(), QSizeF(200 * s, kRow * s));
    EXPECT_EQ(core.itemSize(), QSizeF(200, kRow));  // local: lays out the gap and the copy

    // The copy's lower edge reaches row 3's middle on screen after 20 * s of pointer movement.
    EXPECT_FALSE(core.move(press + QPointF(0, 20 * s - 0.5)));
    EXPECT_EQ(core.insertIndex(), 2);
    EXPECT_TRUE(core.move(press + QPointF(35, 20 * s + 0.5)));  // sideways movement is ignored
    EXPECT_EQ(core.insertIndex(), 4);
    EXPECT_EQ(core.dragPosition().x(), press.x());
    // Row 3 moves up by the dragged row's local height, which is its height on screen after the transform.
    EXPECT_EQ(core.targetOffset(3), -kRow);
    EXPECT_DOUBLE_EQ(
        core.transform().map(QPointF(0, core.targetOffset(3))).y() - core.transform().map(QPointF()).y(),
        -kRow * s);
    EXPECT_EQ(core.targetOffset(1), 0);
    EXPECT_EQ(core.targetOffset(4), 0);
    // The copy keeps the pressed point under the pointer.
    EXPECT_EQ(core.dragTargetRect().topLeft() + core.dragOffsetGlobal(), core.dragPosition());
    // Drops into row 3's old slot: the reorder (2, 3).
    EXPECT_EQ(core.dropPosition(), core.transform().map(QPointF(0, 2 * kRow)) + QPointF(0, kRow * s));
    EXPECT_EQ(core.finish(), 3);
}

TEST_P(ReorderScale, MovingUpOpensGapsBelowTheInsertIndex) {
    const double s = GetParam();
    ReorderCore core = fiveRows(s);
    const QPointF press = centreOf(core, 3);
    core.start(3, press);
    // Up until the copy's top passes row 1's middle.
    EXPECT_TRUE(core.move(press - QPointF(0, 2 * kRow * s - 1)));
    EXPECT_EQ(core.insertIndex(), 1);
    EXPECT_EQ(core.targetOffset(0), 0);
    EXPECT_EQ(core.targetOffset(1), kRow);
    EXPECT_EQ(core.targetOffset(2), kRow);
    EXPECT_EQ(core.finish(), 1);
}

TEST_P(ReorderScale, PressAndReleaseGlidesBackWithoutAReorder) {
    const double s = GetParam();
    ReorderCore core = fiveRows(s);
    const QPointF press = centreOf(core, 2);
    core.start(2, press);
    core.move(press + QPointF(0, 10 * s));  // less than half a neighbour
    EXPECT_EQ(core.insertIndex(), 2);
    EXPECT_EQ(core.dropPosition(), core.transform().map(QPointF(0, 2 * kRow)));
    EXPECT_EQ(core.finish(), std::nullopt);
}

TEST_P(ReorderScale, DropBeforeTheFirstRow) {
    const double s = GetParam();
    ReorderCore core = fiveRows(s);
    const QPointF press = centreOf(core, 2);
    core.start(2, press);
    core.move(press - QPointF(0, 3 * kRow * s + 1));
    EXPECT_EQ(core.insertIndex(), 0);
    // Row 0's target top-left (moved down by the gap) minus the dragged row's extent on screen.
    EXPECT_EQ(core.dropPosition(), core.transform().map(QPointF(0, kRow)) - QPointF(0, kRow * s));
    EXPECT_EQ(core.finish(), 0);
}

TEST_P(ReorderScale, HorizontalListIgnoresVerticalMovement) {
    const double s = GetParam();
    ReorderCore core = fiveRows(s, Axis::horizontal);
    const QPointF press = centreOf(core, 0);
    core.start(0, press);
    EXPECT_FALSE(core.move(press + QPointF(0, 300)));
    // The copy's right edge past row 2's middle on screen.
    EXPECT_TRUE(core.move(press + QPointF(1.5 * kRow * s + 1, 300)));
    EXPECT_EQ(core.insertIndex(), 3);
    EXPECT_EQ(core.targetOffset(1), -kRow);
    EXPECT_EQ(core.targetOffset(2), -kRow);
    EXPECT_EQ(core.finish(), 2);
}

TEST_P(ReorderScale, AutoScrollMovesByWhatSticksOutUpToTwentyAStep) {
    const double s = GetParam();
    const QRectF viewport(kOrigin, QSizeF(200 * s, 100 * s));
    const auto copyBelow = [&](double out) {
        return QRectF(kOrigin.x(), viewport.bottom() + out - 40 * s, 200 * s, 40 * s);
    };
    EXPECT_EQ(reorder::autoScrollStep(Axis::vertical, false, copyBelow(5), viewport, 0, 0, 500), 5);
    EXPECT_EQ(reorder::autoScrollStep(Axis::vertical, false, copyBelow(100), viewport, 0, 0, 500), 20);
    EXPECT_EQ(reorder::autoScrollStep(Axis::vertical, false, copyBelow(100), viewport, 495, 0, 500), 500);
    EXPECT_EQ(reorder::autoScrollStep(Axis::vertical, false, copyBelow(100), viewport, 500, 0, 500),
              std::nullopt);
    EXPECT_EQ(reorder::autoScrollStep(Axis::vertical, false, copyBelow(0.5), viewport, 0, 0, 500),
              std::nullopt);
    EXPECT_EQ(reorder::autoScrollStep(Axis::vertical, false, copyBelow(-10), viewport, 0, 0, 500),
              std::nullopt);
    const QRectF above(kOrigin.x(), kOrigin.y() - 8, 200 * s, 40 * s);
    EXPECT_EQ(reorder::autoScrollStep(Axis::vertical, false, above, viewport, 100, 0, 500), 92);
    EXPECT_EQ(reorder::autoScrollStep(Axis::vertical, false, above, viewport, 0, 0, 500), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Scales, ReorderScale, ::testing::Values(0.8, 1.0, 1.25, 1.4));

TEST(ReorderCore, ReversedListChoosesGapsFromTheOtherEnd) {
    // A list growing upwards: row 0 at the bottom.
    ReorderCore core(Axis::vertical, true);
    std::vector<QRectF> rows;
    for (int i = 0; i < 5; ++i) rows.push_back(QRectF(0, kRow * (4 - i), 200, kRow));
    core.setItems(rows);
    const QPointF press(100, 2 * kRow + kRow / 2);
    core.start(2, press);
    EXPECT_TRUE(core.move(press + QPointF(0, kRow / 2 + 1)));  // down past row 1's middle
    EXPECT_EQ(core.insertIndex(), 1);
    EXPECT_EQ(core.targetOffset(1), -kRow);  // row 1 moves up into the dragged row's slot
    EXPECT_EQ(core.finish(), 1);
}

TEST(ReorderCore, NewIndexRule) {
    const std::tuple<int, int, std::optional<int>> cases[] = {
        {2, 2, std::nullopt}, {2, 3, std::nullopt}, {2, 4, 3}, {2, 0, 0}, {0, 5, 4}, {4, 0, 0}};
    for (const auto& [from, insert, want] : cases) EXPECT_EQ(ReorderCore::newIndexFor(from, insert), want);
}

}  // namespace
}  // namespace talemo::test
