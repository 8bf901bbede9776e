#include <gtest/gtest.h>

#include "core/theme/color.h"
#include "shared/markdown/message_color_palette.h"

namespace talemo::markdown {
namespace {

double ratio(const QColor& a, const QColor& b) {
    return theme::contrastRatio(theme::fromQColor(a), theme::fromQColor(b));
}

TEST(MessageColors, RowTintAlpha) {
    EXPECT_NEAR(messageRowTint(QStringLiteral("platinum"))->alphaF(), 0.10, 0.005);
    EXPECT_NEAR(messageRowTint(QStringLiteral("red"))->alphaF(), 0.13, 0.005);
    EXPECT_FALSE(messageRowTint(QStringLiteral("teal")));
    EXPECT_FALSE(messageRowTint(std::nullopt));
}

TEST(MessageColors, OutlineKeepsAReadableBaseUnchanged) {
    const QColor ground = QColor::fromRgba(0xFFFFFFFF);
    // Blue reaches 3:1 on white as it is.
    EXPECT_EQ(messageBubbleOutline(QStringLiteral("blue"), ground)->color, QColor::fromRgba(0xFF3E63DD));
    // Yellow does not: it is darkened until it does.
    const QColor yellow = messageBubbleOutline(QStringLiteral("yellow"), ground)->color;
    EXPECT_GE(ratio(yellow, ground), 3.0);
    EXPECT_LT(yellow.lightnessF(), QColor::fromRgba(0xFFFFC53D).lightnessF());
}

TEST(MessageColors, OutlineShiftIsTheSmallestStepThatReads) {
    const QColor ground = QColor::fromRgba(0xFF303030);
    const QColor purple = QColor::fromRgba(0xFF8E4EC6);
    const double shift = outlineLightnessShift({purple}, ground);
    ASSERT_NE(shift, 0.0);
    EXPECT_GE(ratio(shiftLightness(purple, shift), ground), 3.0);
    const double smaller = shift > 0 ? shift - 0.01 : shift + 0.01;
    EXPECT_LT(ratio(shiftLightness(purple, smaller), ground), 3.0);
}

TEST(MessageColors, FlatFillsGiveReadableInk) {
    const auto yellow = messageBubblePaint(QStringLiteral("yellow"));
    ASSERT_TRUE(yellow);
    EXPECT_EQ(yellow->fill, QColor::fromRgba(0xFFFFC53D));  // the dark ink already reads on it
    EXPECT_FALSE(yellow->gradient);
    const auto gold = messageBubblePaint(QStringLiteral("gold"));
    ASSERT_TRUE(gold && gold->gradient);
    EXPECT_EQ(gold->fill, QColor::fromRgba(0xFFD9BB5C));
    EXPECT_FALSE(messageBubblePaint(QStringLiteral("teal")));
    EXPECT_EQ(messageColorNames().size(), 9);
}

TEST(MessageColors, GradientOutlineShiftsEveryStop) {
    const QColor white = QColor::fromRgba(0xFFFFFFFF);
    const auto outline = messageBubbleOutline(QStringLiteral("platinum"), white);
    ASSERT_TRUE(outline && outline->gradient);
    for (const QColor& stop : outline->gradient->colors) EXPECT_GE(ratio(stop, white), 3.0);
}

}  // namespace
}  // namespace talemo::markdown
