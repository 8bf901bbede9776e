// The arithmetic of the phone layout: where menus go, the room under docks, bars and sheets, the badge text,
// the coin's turns and the menu tracking's tap window.
#include <gtest/gtest.h>

#include <QCoroTask>
#include <stdexcept>

#include "../../support/manual_clock.h"
#include "../../support/run_task.h"
#include "features/shell/phone/mobile_tab_bar.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/phone_menu.h"

using namespace talemo;
using namespace talemo::shell;
using namespace talemo::ui;

namespace {

const QSizeF kScreen(390, 844);

struct MenuCase {
    const char* name;
    PhoneMenuLayout layout;
    QSizeF card;
    QPointF expected;
};

}  // namespace

TEST(PhoneMenuLayoutTest, PlacesTheCardBesideItsAnchorAndOnTheScreen) {
    const std::vector<MenuCase> cases = {
        {"below with room", {.anchor = QRectF(20, 100, 100, 40)}, QSizeF(240, 200), QPointF(20, 142)},
        // Near the bottom edge the card moves above, gap away from the anchor's top.
        {"below near the bottom", {.anchor = QRectF(20, 700, 100, 40)}, QSizeF(240, 200), QPointF(20, 498)},
        // Near the top edge an "above" card moves below.
        {"above near the top",
         {.anchor = QRectF(20, 40, 100, 40), .place = PhoneMenuPlace::above},
         QSizeF(240, 200),
         QPointF(20, 82)},
        {"above with room",
         {.anchor = QRectF(20, 500, 100, 40), .place = PhoneMenuPlace::above},
         QSizeF(240, 200),
         QPointF(20, 298)},
        // The keyboard takes the bottom: the card that would reach into it opens above.
        {"keyboard up",
         {.anchor = QRectF(20, 400, 100, 40), .keyboard = 300},
         QSizeF(240, 200),
         QPointF(20, 198)},
        // Wider than the screen less 16: at x = 8.
        {"too wide", {.anchor = QRectF(100, 100, 100, 40), .width = 380}, QSizeF(380, 100), QPointF(8, 142)},
        // Aligned to the end at the right edge: 8 from the right edge.
        {"align end at the edge",
         {.anchor = QRectF(340, 100, 60, 40), .alignEnd = true},
         QSizeF(240, 100),
         QPointF(142, 142)},
        {"align end",
         {.anchor = QRectF(200, 100, 100, 40), .alignEnd = true},
         QSizeF(240, 100),
         QPointF(60, 142)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.layout.position(kScreen, c.card), c.expected) << c.name;
    }
}

TEST(PhoneMenuLayoutTest, HeightStaysAboveTheKeyboardAndFitsTheRoomWhenAsked) {
    PhoneMenuLayout layout{.anchor = QRectF(20, 400, 100, 40), .keyboard = 300};
    EXPECT_EQ(layout.maxHeight(kScreen), 844 - 300 - 16);
    layout.fitRoom = true;
    // Room below: 544 - 8 - 442 = 94; above: 400 - 2 - 8 = 390.
    EXPECT_EQ(layout.maxHeight(kScreen), 390);
    // Less than 150 on both sides: the screen-wide limit stays (the card scrolls).
    PhoneMenuLayout tight{.anchor = QRectF(20, 120, 100, 40), .keyboard = 560, .fitRoom = true};
    EXPECT_EQ(tight.maxHeight(kScreen), 844 - 560 - 16);
}

TEST(PhoneInsetsTest, RoomUnderDocksBarsAndSheets) {
    struct Case {
        qreal keyboard, safe, dock, panel, sheet;
    };
    const std::vector<Case> cases = {
        {0, 34, 30, 30, 32},  {0, 0, 12, 12, 32},  {300, 34, 30, 306, 16},
        {300, 0, 8, 306, 16}, {0, 20, 16, 16, 32}, {0, 48, 44, 44, 48},
    };
    for (const auto& c : cases) {
        const PhoneInsets insets{c.keyboard, c.safe};
        EXPECT_EQ(phoneDockBottom(insets), c.dock) << c.keyboard << " " << c.safe;
        EXPECT_EQ(panelBottom(c.keyboard, c.safe), c.panel) << c.keyboard << " " << c.safe;
        EXPECT_EQ(phoneSheetBottomRoom(insets), c.sheet) << c.keyboard << " " << c.safe;
    }
}

TEST(PhoneTabBarTest, BadgeTextCutsAtNinetyNine) {
    EXPECT_EQ(tabBadgeText(1), "1");
    EXPECT_EQ(tabBadgeText(99), "99");
    EXPECT_EQ(tabBadgeText(100), "99+");
    EXPECT_EQ(tabBadgeText(1234), "99+");
}

TEST(CoinTurnTest, TwoFlipsBeforeTheFirstTurnEndsTakeTwoHalfTurnsAndEndOnTheLastFace) {
    CoinTurn turn(QStringLiteral("chats"), 0);
    EXPECT_TRUE(turn.update(QStringLiteral("favorites"), 1, true));
    turn.advance(0.3);
    EXPECT_TRUE(turn.update(QStringLiteral("safes"), 2, true));
    EXPECT_EQ(turn.halfTurns(), 2);
    EXPECT_EQ(turn.visibleFace(), "safes");
    turn.advance(1);
    EXPECT_DOUBLE_EQ(turn.angle(), 360);
    EXPECT_EQ(turn.labelFace(), "safes");
}

TEST(CoinTurnTest, WithoutMotionTheFaceChangesAtOnce) {
    CoinTurn turn(QStringLiteral("chats"), 0);
    EXPECT_FALSE(turn.update(QStringLiteral("favorites"), 1, false));
    EXPECT_FALSE(turn.animating());
    EXPECT_EQ(turn.visibleFace(), "favorites");
    EXPECT_EQ(turn.labelFace(), "favorites");
    EXPECT_DOUBLE_EQ(turn.angle(), 180);
}

TEST(CoinTurnTest, AFaceChangeWithoutAFlipReplacesTheFaceWithoutTurning) {
    CoinTurn turn(QStringLiteral("orel:1"), 3);
    EXPECT_FALSE(turn.update(QString(), 3, true));
    EXPECT_EQ(turn.halfTurns(), 0);
    EXPECT_EQ(turn.visibleFace(), "");
}

TEST(CoinTurnTest, MidTurnTheLabelFollowsTheSideInView) {
    CoinTurn turn(QStringLiteral("chats"), 0);
    ASSERT_TRUE(turn.update(QStringLiteral("favorites"), 1, true));
    turn.advance(0);
    EXPECT_EQ(turn.labelFace(), "chats");
    turn.advance(0.9);
    EXPECT_EQ(turn.labelFace(), "favorites");
}

namespace {
QCoro::Task<int> answer(bool fail) {
    if (fail) throw std::runtime_error("menu failed");
    co_return 7;
}
}  // namespace

TEST(PhoneMenuTrackingTest, HoldsTapsWhileOpenAndFor400MillisecondsAfter) {
    test::ManualClock clock;
    ui::setKitClock(&clock);
    EXPECT_EQ(test::runTask(trackPhoneMenu(answer(false))), 7);
    EXPECT_EQ(phoneMenusOpen(), 0);
    clock.advance(std::chrono::milliseconds(399));
    EXPECT_TRUE(phoneMenuHoldsTap());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(phoneMenuHoldsTap());
    // A failing action still counts as closed, and its failure reaches the caller.
    EXPECT_THROW(test::runTask(trackPhoneMenu(answer(true))), std::runtime_error);
    EXPECT_EQ(phoneMenusOpen(), 0);
    EXPECT_TRUE(phoneMenuHoldsTap());
    ui::setKitClock(nullptr);
}
