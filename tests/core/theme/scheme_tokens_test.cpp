// Scheme steps and token sets derived from the built-in schemes.
#include <gtest/gtest.h>

#include "core/theme/color.h"
#include "core/theme/color_schemes.h"
#include "core/theme/scheme_steps.h"
#include "core/theme/talemo_tokens.h"

using namespace talemo::theme;

namespace {

SchemeSteps stepsOf(const SchemeSpec& s) {
    return SchemeSteps::derive(s.accent, s.bg, s.danger, s.afk, s.light, s.text, s.voice);
}

}  // namespace

TEST(SchemeTokens, SteelStepsAreBitExact) {
    const SchemeSteps s = stepsOf(*presetById(u"steel"));
    struct Case {
        const char* name;
        QRgb actual;
        QRgb expected;
    };
    const Case cases[] = {
        {"surface", s.surface, 0xFF2B3036},
        {"surfaceSoft", s.surfaceSoft, 0xFF21262D},
        {"sunk", s.sunk, 0xFF13171C},
        {"n100", s.n100(), 0xFFE2E7EA},
        {"n500", s.n500(), 0xFF868B90},
        {"n900", s.n900(), 0xFF242930},
        {"accent100", s.accent100, 0xFFDBE9F0},
        {"accent400", s.accent400, 0xFF94BED2},
        {"accentEdge", s.accentEdge, 0xFF4F6C7B},
        {"accentBubble", s.accentBubble, 0xFF3B4D59},
        {"accentWash", s.accentWash, 0xFF2B3741},
        {"onDanger", s.onDanger, 0xFF1B2027},
        {"dangerInk", s.dangerInk, 0xFFE99A93},
        {"idleInk", s.idleInk, 0xFFEFC97E},
        {"surfaceMid", s.surfaceMid, 0xFF272C32},
        {"surfaceAccent", s.surfaceAccent, 0xFF38454E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(s, fallbackTokens().steps);
}

TEST(SchemeTokens, SignalInksAndEdgeCases) {
    // The stock voice green is darkened on light schemes only.
    EXPECT_EQ(stepsOf(*presetById(u"paper")).online, 0xFF1F7A45u);
    EXPECT_EQ(stepsOf(*presetById(u"fog")).online, 0xFF1F7A45u);
    EXPECT_EQ(stepsOf(*presetById(u"steel")).online, 0xFF23A55Au);
    EXPECT_EQ(stepsOf(CustomSchemeSpec().copyWith({.voiceArgb = 0xFF00AA00, .light = true}).toSpec()).online,
              0xFF00AA00u);
    // A black background in a dark scheme has nothing darker: sunk is black.
    EXPECT_EQ(stepsOf(CustomSchemeSpec().copyWith({.bgArgb = 0xFF000000}).toSpec()).sunk, 0xFF000000u);
    // Two steps that differ only in the away colour differ.
    const SchemeSpec steel = *presetById(u"steel");
    SchemeSpec other = steel;
    other.afk = 0xFFEFC97F;
    EXPECT_NE(stepsOf(steel), stepsOf(other));
    EXPECT_NE(stepsOf(steel).hash(), stepsOf(other).hash());
    // Shares stay within their limits; a readable colour is left as it is.
    const SchemeSteps s = stepsOf(steel);
    EXPECT_EQ(s.inkShare(0xFFFFFFFF, 0xFF000000, 4.5), 0.0);
    EXPECT_EQ(s.textInk(0xFFFFFFFF, 0xFF000000), 0xFFFFFFFFu);
    EXPECT_EQ(s.inkShare(0xFF1B2027, 0xFF1B2027, 4.5), 0.6);
    const std::array<QRgb, 1> white = {0xFFFFFFFF};
    EXPECT_EQ(dangerInkShare(0xFFFFFFFF, white, 0xFFFFFFFF), 1.0);
    EXPECT_EQ(idleDotShare(white, 0xFFFFFFFF, 0xFFFFFFFF), 1.0);
    EXPECT_EQ(idleDotShare({}, 0xFFFFFFFF, 0xFFFFFFFF), 0.0);
    EXPECT_GE(s.lineInk(0xFF30343A, s.bg), 0u);
    EXPECT_GE(contrastRatio(
                  Color::fromArgb(s.pillInk(s.accent, s.bg)),
                  alphaBlend(quantize8(Color::fromArgb(s.accent).withAlpha(0.16)), Color::fromArgb(s.bg))),
              4.5);
    EXPECT_EQ(SchemeSteps::tint(0xFF7FB2C9, 0.6), 0x997FB2C9u);
    EXPECT_EQ(SchemeSteps::over(0xFFFFFFFF, 0xFF000000, 0.5), 0xFF808080u);
    // Interpolation takes the light flag from the far end from halfway on.
    const SchemeSteps paper = stepsOf(*presetById(u"paper"));
    EXPECT_FALSE(SchemeSteps::lerp(s, paper, 0.49).light);
    EXPECT_TRUE(SchemeSteps::lerp(s, paper, 0.5).light);
    EXPECT_EQ(SchemeSteps::lerp(s, paper, 0.0), s);
    EXPECT_EQ(SchemeSteps::lerp(s, paper, 1.0), paper);
}

TEST(SchemeTokens, TokenSetOfSteelMatchesTheFallbackAndGlassScales) {
    EXPECT_DOUBLE_EQ(glassAlpha(0.72, 0), 1.0);
    EXPECT_DOUBLE_EQ(glassAlpha(0.72, 1), 0.72);
    EXPECT_DOUBLE_EQ(glassAlpha(0.72, 0.5), 0.86);
    EXPECT_DOUBLE_EQ(glassAlpha(0.72, 3), 0.72);
    const TalemoTokens steel = buildSchemeTokens(*presetById(u"steel"));
    const TalemoTokens& fallback = fallbackTokens();
    // The steel token set agrees with the fallback's 8-bit values where the fallback follows the derivation
    // (its glass surfaces, muted inks and gradient ends are tuned apart).
    const auto same = [](const QColor& a, const QColor& b) {
        return std::abs(a.redF() - b.redF()) <= 1.0 / 255 && std::abs(a.greenF() - b.greenF()) <= 1.0 / 255 &&
               std::abs(a.blueF() - b.blueF()) <= 1.0 / 255 && std::abs(a.alphaF() - b.alphaF()) <= 1.0 / 255;
    };
    const std::pair<QColor, QColor> pairs[] = {
        {steel.accentSoft, fallback.accentSoft},
        {steel.accentBright, fallback.accentBright},
        {steel.textPrimary, fallback.textPrimary},
        {steel.hairline, fallback.hairline},
        {steel.hairlineStrong, fallback.hairlineStrong},
        {steel.stroke, fallback.stroke},
        {steel.hover, fallback.hover},
        {steel.ground, fallback.ground},
        {steel.surface, fallback.surface},
        {steel.ringShadow.ring, fallback.ringShadow.ring},
        {steel.ringShadow.shadow.color, fallback.ringShadow.shadow.color},
        {steel.cardShadow.shadow.color, fallback.cardShadow.shadow.color},
        {steel.windowGradient.stops[1].color, fallback.windowGradient.stops[1].color},
    };
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same(pairs[i].first, pairs[i].second))
            << pairs[i].first.name(QColor::HexArgb).toStdString() << " vs "
            << pairs[i].second.name(QColor::HexArgb).toStdString();
    }
    EXPECT_EQ(steel.cardShadow.ring, steel.textSecondary);  // dark schemes ring cards in the muted ink
    EXPECT_EQ(fallback.textSecondary.rgba(), 0xA3AEBAC4u);
    EXPECT_EQ(fallback.windowGradient.stops[2].color.rgba(), 0xFF1E2833u);
    // Opaque glass with glass 0; halfway through an animation every value is between the ends.
    EXPECT_EQ(buildSchemeTokens(*presetById(u"steel"), 0.0).glassPanel.alpha(), 255);
    const TalemoTokens paper = buildSchemeTokens(*presetById(u"paper"));
    EXPECT_EQ(steel.lerp(paper, 0.0), steel);
    const TalemoTokens mid = steel.lerp(paper, 0.5);
    EXPECT_GT(mid.ground.redF(), steel.ground.redF());
    EXPECT_LT(mid.ground.redF(), paper.ground.redF());
    EXPECT_DOUBLE_EQ(mid.ringShadow.shadow.blurRadius, steel.ringShadow.shadow.blurRadius);
}
