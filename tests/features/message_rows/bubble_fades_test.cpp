// The bubbles' cross-fade: a change of look fades fill, corners and ring over 200 ms on the kit clock, and a
// change during a fade continues from the blend on screen; a reaction chip blends to and from the user's own.
#include <gtest/gtest.h>

#include "features/chat/list/rows/message_row_item.h"
#include "manual_clock.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {
namespace {

class BubbleFadesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reduced_ = ui::reducedMotion();
        ui::setKitClock(&clock);
        ui::setReducedMotion(false);
    }
    void TearDown() override {
        ui::setReducedMotion(reduced_);
        ui::setKitClock(nullptr);
    }
    const ui::Tokens& tokens() const { return ui::tokensOf(nullptr); }
    test::ManualClock clock;
    bool reduced_ = false;
};

BubbleLook ownLook(BubbleGroup group, bool ring = false) {
    return BubbleLook{true, false, ring, bubbleCorners(group, true)};
}

TEST_F(BubbleFadesTest, SingleToFirstFadesTheTailCornerFrom4To6) {
    BubbleFades fades([this]() -> const ui::Tokens& { return tokens(); });
    int started = 0;
    fades.setOnStart([&] { ++started; });
    const BubbleLook single = ownLook(BubbleGroup::single);
    const BubbleLook first = ownLook(BubbleGroup::first);
    fades.note(QStringLiteral("r1"), single);
    fades.note(QStringLiteral("r1"), single);
    EXPECT_EQ(started, 0) << "the first look and an unchanged one do not fade";
    fades.note(QStringLiteral("r1"), first);
    EXPECT_EQ(started, 1);
    struct Step {
        int atMs;
        double low, high;  // the bottom-right radius lies in [low, high]
    };
    const Step steps[] = {{0, 4.0, 4.0}, {100, 4.5, 5.9}, {200, 6.0, 6.0}, {300, 6.0, 6.0}};
    int now = 0;
    for (const Step& s : steps) {
        clock.advance(std::chrono::milliseconds(s.atMs - now));
        now = s.atMs;
        const BubbleDecoration d = fades.shown(QStringLiteral("r1"), first, tokens());
        EXPECT_GE(d.radii[3], s.low) << s.atMs;
        EXPECT_LE(d.radii[3], s.high) << s.atMs;
        EXPECT_EQ(d.radii[0], 16.0) << s.atMs;
    }
    EXPECT_TRUE(fades.running().empty());
}

TEST_F(BubbleFadesTest, AChangeDuringAFadeContinuesFromTheBlendShown) {
    BubbleFades fades([this]() -> const ui::Tokens& { return tokens(); });
    const BubbleLook single = ownLook(BubbleGroup::single);
    const BubbleLook first = ownLook(BubbleGroup::first);
    const BubbleLook ringed = ownLook(BubbleGroup::first, true);
    fades.note(QStringLiteral("r1"), single);
    fades.note(QStringLiteral("r1"), first);
    clock.advance(std::chrono::milliseconds(100));
    const double midway = fades.shown(QStringLiteral("r1"), first, tokens()).radii[3];
    ASSERT_GT(midway, 4.0);
    ASSERT_LT(midway, 6.0);
    // The highlight ring comes on: the corner starts where it was, not at 4 or 6, and the ring fades in.
    fades.note(QStringLiteral("r1"), ringed);
    const BubbleDecoration now = fades.shown(QStringLiteral("r1"), ringed, tokens());
    EXPECT_NEAR(now.radii[3], midway, 1e-9);
    EXPECT_EQ(now.ring, 0.0);
    EXPECT_EQ(fades.running(), std::vector<QString>{QStringLiteral("r1")});
    clock.advance(std::chrono::milliseconds(200));
    const BubbleDecoration done = fades.shown(QStringLiteral("r1"), ringed, tokens());
    EXPECT_EQ(done.radii[3], 6.0);
    EXPECT_EQ(done.ring, 1.0);
}

TEST_F(BubbleFadesTest, UnderReducedMotionAChangeShowsAtOnce) {
    ui::setReducedMotion(true);
    BubbleFades fades([this]() -> const ui::Tokens& { return tokens(); });
    fades.note(QStringLiteral("r1"), ownLook(BubbleGroup::single));
    fades.note(QStringLiteral("r1"), ownLook(BubbleGroup::first));
    EXPECT_EQ(fades.shown(QStringLiteral("r1"), ownLook(BubbleGroup::first), tokens()).radii[3], 6.0);
    EXPECT_TRUE(fades.running().empty());
}

TEST_F(BubbleFadesTest, AReactionChipBlendsToAndFromTheUsersOwnOver200Ms) {
    BubbleFades fades([this]() -> const ui::Tokens& { return tokens(); });
    int started = 0;
    fades.setOnStart([&] { ++started; });
    const QString row = QStringLiteral("r1"), thumbs = QString::fromUtf8("👍");
    fades.noteChip(row, thumbs, false);
    fades.noteChip(row, QStringLiteral("x"), true);
    EXPECT_EQ(started, 0) << "a chip seen first shows as it is";
    EXPECT_EQ(fades.chipLevel(row, QStringLiteral("x"), true), 1.0);
    // The user reacts: the chip fills over 200 ms.
    fades.noteChip(row, thumbs, true);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(fades.chipLevel(row, thumbs, true), 0.0);
    EXPECT_EQ(fades.running(), std::vector<QString>{row});
    clock.advance(std::chrono::milliseconds(100));
    const double midway = fades.chipLevel(row, thumbs, true);
    EXPECT_GT(midway, 0.3);
    EXPECT_LT(midway, 1.0);
    // Taken back halfway: it empties again from where it is.
    fades.noteChip(row, thumbs, false);
    EXPECT_NEAR(fades.chipLevel(row, thumbs, false), midway, 1e-9);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(fades.chipLevel(row, thumbs, false), 0.0);
    EXPECT_TRUE(fades.running().empty());
    // Without animations the change shows at once.
    ui::setReducedMotion(true);
    fades.noteChip(row, thumbs, true);
    EXPECT_EQ(fades.chipLevel(row, thumbs, true), 1.0);
    EXPECT_TRUE(fades.running().empty());
}

}  // namespace
}  // namespace talemo::chat
