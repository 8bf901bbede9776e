// Scheme steps and token sets derived from the built-in schemes.
#include <gtest/gtest.h>

#include "core/theme/color.h"
#include "core/theme/scheme_spec.h"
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
