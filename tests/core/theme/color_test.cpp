// Colour arithmetic: OKLab mixing, quantisation, the gamut-mapped OKLCH constructor and WCAG contrast.
#include <gtest/gtest.h>

#include <cmath>

#include "core/theme/color.h"
#include "core/theme/color_schemes.h"

using namespace talemo::theme;

namespace {
Color c(QRgb argb) {
    return Color::fromArgb(argb);
}
}  // namespace

TEST(ColorMath, MixOklabEndsAndClamping) {
    const Color a{0.5, 0.2, 0.4, 0.6};
    const Color b = c(0xFF123456);
    // The end shares return the colour itself, unquantised.
    EXPECT_EQ(mixOklab(a, b, 0.0), b);
    EXPECT_EQ(mixOklab(a, b, 1.0), a);
    EXPECT_EQ(mixOklab(a, b, -3.0), b);
    EXPECT_EQ(mixOklab(a, b, 7.0), a);
    const Color half = mixOklab(a, b, 0.5);
    EXPECT_DOUBLE_EQ(half.a, 0.75);
    // The mix is not quantised.
    EXPECT_NE(half, quantize8(half));
}

TEST(ColorMath, SelfMixIsBitEqualAfterQuantisingForEveryBuiltInColour) {
    for (const SchemeSpec& s : schemePresets()) {
        for (QRgb colour : {s.bg, s.accent, s.text, s.danger, s.afk, s.voice}) {
            SCOPED_TRACE(s.id.toStdString() + " " + std::to_string(colour));
            const Color mixed = mixOklab(c(colour), c(colour), 0.5);
            EXPECT_NEAR(mixed.r, c(colour).r, 1e-6);
            EXPECT_EQ(quantize8(mixed).argb(), colour);
            EXPECT_EQ(quantize8(mixed), c(colour));
        }
    }
}

TEST(ColorMath, OklchOfGreyAndGamutMapping) {
    for (QRgb grey : {0xFF000000u, 0xFF777777u, 0xFFFFFFFFu}) {
        const Oklch lch = toOklch(c(grey));
        EXPECT_NEAR(lch.c, 0.0, 0.0001);
        EXPECT_GE(lch.h, 0.0);
        EXPECT_LT(lch.h, 360.0);
    }
    for (int h = 0; h < 360; ++h) {
        SCOPED_TRACE(h);
        const Color colour = oklchToColor(0.45, 0.14, h);
        EXPECT_EQ(colour.a, 1.0);
        for (double component : {colour.r, colour.g, colour.b}) {
            EXPECT_GE(component, 0.0);
            EXPECT_LE(component, 1.0);
            EXPECT_DOUBLE_EQ(std::round(component * 255) / 255, component);  // quantised
        }
    }
    // A colour inside the gamut keeps its chroma: it comes back as itself.
    const Oklch accent = toOklch(c(0xFF7FB2C9));
    EXPECT_EQ(oklchToColor(accent.l, accent.c, accent.h).argb(), 0xFF7FB2C9u);
}

TEST(ColorMath, ContrastRatio) {
    EXPECT_DOUBLE_EQ(contrastRatio(c(0xFF000000), c(0xFFFFFFFF)), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(c(0xFFFFFFFF), c(0xFF000000)), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(c(0xFF7FB2C9), c(0xFF7FB2C9)), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(c(0x00FFFFFF)), 1.0);  // alpha ignored
}

TEST(ColorMath, QuantiseAndSrgbInterpolation) {
    EXPECT_EQ(quantize8(Color{0.5, 0.5, 0.5, 0.5}).argb(), 0x80808080u);  // 127.5 rounds away from zero
    EXPECT_EQ(quantize8(lerpColor(c(0xFF1B2027), c(0xFFFFFFFF), 0.07)).argb(), 0xFF2B3036u);
    EXPECT_EQ(lerpColor(c(0xFF000000), c(0xFFFFFFFF), 2.0), c(0xFFFFFFFF));  // clamped
    EXPECT_EQ(alphaBlend(c(0x00FF0000), c(0xFF123456)), c(0xFF123456));
    EXPECT_EQ(alphaBlend(c(0x80FFFFFF), c(0xFF000000)).argb(), 0xFF808080u);
}
