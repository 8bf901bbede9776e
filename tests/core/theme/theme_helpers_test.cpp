// The toolkit theme, the phone palette, media plaques and text styles.
#include <gtest/gtest.h>

#include "core/theme/color.h"
#include "core/theme/color_schemes.h"
#include "core/theme/media_plaque.h"
#include "core/theme/phone_palette.h"
#include "core/theme/talemo_theme.h"
#include "core/theme/text_style.h"

using namespace talemo::theme;

TEST(ThemeHelpers, MediaPlaqueInks) {
    EXPECT_EQ(MediaPlaque::ink(0xFFF2F3F5), 0xFFF2F3F5u);
    const QRgb ground = MediaPlaque::worstGround();
    const QRgb red = MediaPlaque::ink(0xFF8B0000);
    EXPECT_GE(contrastRatio(Color::fromArgb(red), Color::fromArgb(ground)), 4.5);
    EXPECT_GT(qRed(red), 0x8B);
    // An icon needs less contrast than text, so it keeps more of its colour.
    EXPECT_LE(qGreen(MediaPlaque::ink(0xFF8B0000, true)), qGreen(red));
    // A colour under the ink that cannot be read on falls back to the default ink at the latest.
    EXPECT_EQ(MediaPlaque::ink(0xFF808080, false, 0xFF808080), 0xFFF2F3F5u);
    const MediaPlaque::Rim circle = MediaPlaque::rim(true, 12.0);
    EXPECT_TRUE(circle.circle);
    EXPECT_EQ(circle.radius, std::nullopt);
    EXPECT_EQ(MediaPlaque::rim(false, 6.0).radius, 6.0);
    EXPECT_EQ(circle.borderColor, 0x29F2F3F5u);
}

TEST(ThemeHelpers, TextStylesAndPhonePalette) {
    const TextStyle text = phoneText(14);
    EXPECT_EQ(text.weight, 400);
    EXPECT_DOUBLE_EQ(text.height, 1.21);
    EXPECT_DOUBLE_EQ(text.letterSpacing, 0.0);
    EXPECT_TRUE(text.evenLeading);
    const TextStyle mono = monoTextStyle(text);
    EXPECT_EQ(mono.fontFamilies.front(), u"JetBrains Mono");
    EXPECT_EQ(mono.fontFamilies.back(), u"Courier New");
    EXPECT_EQ(mono.fontFamilies.size(), 10);
    EXPECT_EQ(mono.font().families().front(), u"JetBrains Mono");

    const PhonePalette phone(buildSchemeTokens(*presetById(u"steel"), 0.5));
    EXPECT_EQ(phone.bg().rgba(), 0xFF1B2027u);
    EXPECT_EQ(phone.bubbleRing().rgba(), 0x997FB2C9u);
    EXPECT_NEAR(phone.mediaScrim().alphaF(), 0.5, 1e-3);
    EXPECT_NEAR(phone.glass().alphaF(), 0.96, 1e-3);
}

TEST(ThemeHelpers, ToolkitThemeOfLightAndDarkSchemes) {
    const TalemoTheme dark = buildTalemoTheme();
    EXPECT_EQ(dark.tokens, buildSchemeTokens(*presetById(u"steel")));
    EXPECT_FALSE(dark.colorScheme.light);
    EXPECT_EQ(dark.colorScheme.onPrimary.rgba(), 0xFF10181Du);
    EXPECT_EQ(dark.colorScheme.primary.rgba(), 0xFF7FB2C9u);
    EXPECT_EQ(dark.bodyText.rgba(), dark.tokens.steps.n200());
    EXPECT_EQ(dark.fontFamilies, (QStringList{QStringLiteral("Inter"), QStringLiteral("Twemoji")}));
    EXPECT_NEAR(dark.dialogBackground.alphaF(), 0.92, 1e-3);
    EXPECT_EQ(dark.palette().color(QPalette::Highlight), dark.colorScheme.primary);
    const TalemoTheme light = buildTalemoTheme(*presetById(u"paper"), 0.0);
    EXPECT_TRUE(light.colorScheme.light);
    EXPECT_EQ(light.colorScheme.onError.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(light.dialogBackground.alpha(), 255);
    // The scaffold is lifted toward white on a light scheme, lowered toward black on a dark one.
    EXPECT_GT(light.scaffoldBackground.lightnessF(), QColor::fromRgba(presetById(u"paper")->bg).lightnessF());
    EXPECT_LT(dark.scaffoldBackground.lightnessF(), QColor::fromRgba(presetById(u"steel")->bg).lightnessF());
}
