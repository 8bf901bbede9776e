// The ink ladder of a colour scheme, mixed in OKLab.
#include <gtest/gtest.h>

#include "core/theme/scheme_steps.h"

using talemo::theme::mixOklab;
using talemo::theme::SchemeSteps;

TEST(SchemeSteps, InkLadderOfLightAndDarkSchemes) {
    // Expected values worked out independently from the OKLab definition.
    const SchemeSteps light = SchemeSteps::derive(0xFF1A1B1E, 0xFFFFFFFF, false);
    const std::array<QRgb, 9> lightInk = {0xFF1F2023, 0xFF292A2D, 0xFF353638, 0xFF414244, 0xFF4F5053,
                                          0xFF6C6D6F, 0xFFC6C7C8, 0xFFE0E0E1, 0xFFF2F2F2};
    EXPECT_EQ(light.ink, lightInk);
    const SchemeSteps dark = SchemeSteps::derive(0xFFE8EAED, 0xFF111214, true);
    const std::array<QRgb, 9> darkInk = {0xFFDEE0E3, 0xFFCBCCCF, 0xFFAEB0B2, 0xFF8D8F92, 0xFF7E7F82,
                                         0xFF555659, 0xFF393A3C, 0xFF262729, 0xFF191A1D};
    EXPECT_EQ(dark.ink, darkInk);
    EXPECT_EQ(dark.inkStep(1), 0xFFDEE0E3);
    EXPECT_EQ(dark.inkStep(9), 0xFF191A1D);
    EXPECT_THROW(static_cast<void>(dark.inkStep(10)), std::out_of_range);
}

TEST(SchemeSteps, MixesInOklabNotInSrgb) {
    EXPECT_EQ(mixOklab(0xFF0000FF, 0xFFFF0000, 0.0), 0xFF0000FFu);
    EXPECT_EQ(mixOklab(0xFF0000FF, 0xFFFF0000, 1.0), 0xFFFF0000u);
    EXPECT_EQ(mixOklab(0xFF0000FF, 0xFFFF0000, 0.5), 0xFF8C53A2u);  // sRGB halfway would be 0xFF800080
    EXPECT_EQ(mixOklab(0xFF000000, 0xFFFFFFFF, 0.5), 0xFF636363u);
}
