#include <gtest/gtest.h>

#include "shared/widgets/placement.h"

namespace talemo::ui {
namespace {

const QSizeF kOverlay(1000, 700);

struct ButtonCase {
    const char* name;
    QRectF anchor;
    QSizeF child;
    AnchoredAlign align;
    MenuGrow grow;
    std::optional<qreal> gap;
    QPointF expected;
};

TEST(MenuPlacement, FromButtonFollowsTheRules) {
    const ButtonCase cases[] = {
        {"room below", {100, 100, 80, 30}, {240, 200}, AnchoredAlign::start, MenuGrow::below, {}, {100, 134}},
        {"end aligned", {300, 100, 80, 30}, {240, 200}, AnchoredAlign::end, MenuGrow::below, {}, {140, 134}},
        {"near the bottom opens above",
         {100, 600, 80, 30},
         {240, 200},
         AnchoredAlign::start,
         MenuGrow::below,
         {},
         {100, 396}},
        // Fits neither: below, pushed up to end 8 above the bottom.
        {"fits neither way",
         {100, 300, 80, 30},
         {240, 500},
         AnchoredAlign::start,
         MenuGrow::below,
         {},
         {100, 192}},
        {"grow above without room above opens below",
         {100, 50, 80, 30},
         {240, 200},
         AnchoredAlign::start,
         MenuGrow::above,
         {},
         {100, 84}},
        {"grow above", {100, 400, 80, 30}, {240, 200}, AnchoredAlign::start, MenuGrow::above, 10, {100, 190}},
        {"grow right flips left at the edge",
         {900, 100, 40, 30},
         {240, 200},
         AnchoredAlign::start,
         MenuGrow::right,
         {},
         {652, 100}},
        {"grow right aligns bottoms",
         {100, 600, 40, 30},
         {240, 200},
         AnchoredAlign::start,
         MenuGrow::right,
         {},
         {148, 430}},
        {"larger than the window sticks to the margins",
         {100, 100, 40, 30},
         {1200, 900},
         AnchoredAlign::end,
         MenuGrow::below,
         {},
         {8, 8}},
    };
    for (const ButtonCase& c : cases) {
        EXPECT_EQ(MenuPlacement::fromButton(c.anchor, c.child, kOverlay, c.align, c.grow, c.gap), c.expected)
            << c.name;
    }
}

TEST(MenuPlacement, FromButtonKeepsTheMinimumTop) {
    // Taller than the room above and below: pushed to the minimum top.
    EXPECT_EQ(MenuPlacement::fromButton({100, 300, 80, 30}, {240, 690}, kOverlay, AnchoredAlign::start,
                                        MenuGrow::below, {}, 40),
              QPointF(100, 40));
}

TEST(MenuPlacement, AtCursorOpensLeftAndAboveNearTheEdges) {
    const struct {
        QPointF point;
        QPointF expected;
    } cases[] = {
        {{100, 100}, {100, 100}},
        {{900, 100}, {660, 100}},  // near the right edge: left of the cursor
        {{100, 650}, {100, 350}},  // near the bottom: above it
        {{0, 0}, {8, 8}},          // the window's corner: 8 from each edge
    };
    for (const auto& c : cases) EXPECT_EQ(MenuPlacement::atCursor(c.point, {240, 300}, kOverlay), c.expected);
}

TEST(MenuPlacement, SubmenuBesideTheParentCard) {
    // Room on the right: 4 right of the card, 7 above the row.
    EXPECT_EQ(MenuPlacement::submenu({100, 100, 240, 300}, {107, 150, 226, 36}, {200, 150}, kOverlay, 8),
              QPointF(344, 143));
    // Near the right edge: 4 left of the card.
    EXPECT_EQ(MenuPlacement::submenu({700, 100, 240, 300}, {707, 150, 226, 36}, {200, 150}, kOverlay, 8),
              QPointF(496, 143));
    // Near the bottom: ends 8 above it.
    EXPECT_EQ(MenuPlacement::submenu({100, 400, 240, 300}, {107, 600, 226, 36}, {200, 150}, kOverlay, 8),
              QPointF(344, 542));
}

TEST(MenuPlacement, BesidePrefersItsSide) {
    const QRectF anchor(400, 100, 100, 40);
    EXPECT_EQ(MenuPlacement::beside(anchor, {300, 200}, kOverlay, false, 12, 8), QPointF(512, 100));
    EXPECT_EQ(MenuPlacement::beside(anchor, {300, 200}, kOverlay, true, 12, 8), QPointF(88, 100));
    // Preferring left without room there goes right.
    EXPECT_EQ(MenuPlacement::beside({50, 100, 100, 40}, {300, 200}, kOverlay, true, 12, 8),
              QPointF(162, 100));
}

TEST(MenuPlacement, ConstraintsLeaveTheMargins) {
    EXPECT_EQ(MenuPlacement::constraints(kOverlay), QSizeF(984, 684));
    EXPECT_EQ(MenuPlacement::constraints({10, 10}), QSizeF(0, 0));
    EXPECT_EQ(cardMaxSize(kOverlay), QSizeF(300, 684));
    EXPECT_EQ(cardMaxSize({200, 300}), QSizeF(184, 284));
}

TEST(AnchoredPopupLayout, PlacesBesideItsAnchor) {
    const QSizeF child(380, 200);
    EXPECT_EQ(
        AnchoredPopupLayout::below(AnchoredAlign::end, {800, 10, 28, 24}, 380, 10).position(child, kOverlay),
        QPointF(448, 44));
    // Without a rectangle the child goes left of the anchor point whatever its side.
    AnchoredPopupLayout plain{{500, 100}, 300, AnchoredSide::below, 12, std::nullopt, AnchoredAlign::end};
    EXPECT_EQ(plain.position({300, 200}, kOverlay), QPointF(188, 100));
    AnchoredPopupLayout nearLeft{{100, 100}, 300, AnchoredSide::right, 12, std::nullopt, AnchoredAlign::end};
    EXPECT_EQ(nearLeft.position({300, 200}, kOverlay), QPointF(112, 100));
    EXPECT_EQ(AnchoredPopupLayout::above({100, 100, 40, 40}).position({360, 200}, kOverlay),
              QPointF(100, 148));
    EXPECT_EQ(AnchoredPopupLayout::beside({900, 100, 40, 40}).position({360, 200}, kOverlay),
              QPointF(632, 100));
}

TEST(HeaderPanelLayout, OpensAboveNearTheBottom) {
    const AnchoredPopupLayout layout = headerPanelLayout({900, 650, 28, 24});
    EXPECT_EQ(layout.position({380, 300}, kOverlay), QPointF(548, 340));
}

TEST(GlobalRect, ZeroBeforeLayout) {
    EXPECT_EQ(globalRectOf(nullptr), QRectF());
}

}  // namespace
}  // namespace talemo::ui
