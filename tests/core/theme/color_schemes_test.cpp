// The built-in schemes, the custom scheme and its stored form, the lookup of the scheme in effect.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/theme/color.h"
#include "core/theme/color_schemes.h"
#include "core/theme/scheme_readability.h"

using namespace talemo;
using namespace talemo::theme;

TEST(SchemeSpecs, TableAndLookups) {
    ASSERT_EQ(schemePresets().size(), 16u);
    EXPECT_EQ(schemePresets().front().id, u"graphite");
    EXPECT_EQ(schemePresets().back().id, u"paper");
    EXPECT_EQ(presetById(u"Steel"), nullptr);
    EXPECT_EQ(schemeById(u"steel"), *presetById(u"steel"));
    const CustomSchemeSpec custom = CustomSchemeSpec().withColor(CustomSchemeColor::bg, 0xFF010203);
    for (const char16_t* id : {u"custom", u"Steel", u""}) {
        SCOPED_TRACE(QString::fromUtf16(id).toStdString());
        const SchemeSpec scheme = schemeById(id, custom);
        EXPECT_EQ(scheme.id, u"custom");
        EXPECT_EQ(scheme.bg, 0xFF010203u);
        EXPECT_EQ(scheme.nameEn, u"Custom");
    }
    const SchemeSpec system = effectiveScheme(u"system", custom);
    SchemeSpec steel = *presetById(u"steel");
    EXPECT_EQ(system.id, u"system");
    EXPECT_EQ(system.name(u"en"), u"System");
    steel.id = system.id;
    steel.nameRu = system.nameRu;
    steel.nameEn = system.nameEn;
    EXPECT_EQ(system, steel);
    EXPECT_EQ(effectiveScheme(u"dill", custom), *presetById(u"dill"));
    EXPECT_EQ(presetById(u"beet")->name(u"en-US"), u"Beet");
    EXPECT_EQ(presetById(u"beet")->name(u"ru"), QString::fromUtf16(u"Свёкла"));
    EXPECT_EQ(presetById(u"beet")->name(u"de"), QString::fromUtf16(u"Свёкла"));
    EXPECT_EQ(registryHex(0xFF17181B), u"#17181B");
    EXPECT_EQ(registryHex(0x000A0B0C), u"#0A0B0C");
    EXPECT_EQ(opaque(Color{0.2, 0.5, 0.25, 1.0}), 0xFF8040FFu);
}

TEST(SchemeSpecs, CustomSchemeStoredForm) {
    EXPECT_EQ(CustomSchemeSpec::fromJson(Json::object()), CustomSchemeSpec());
    EXPECT_EQ(CustomSchemeSpec(), CustomSchemeSpec::fromPreset(*presetById(u"graphite")));
    const CustomSchemeSpec odd =
        CustomSchemeSpec::fromJson(Json::parse(R"({"baseId":"","bg":"red","light":1,"accent":5})"));
    EXPECT_EQ(odd.baseId, u"graphite");
    EXPECT_EQ(odd.bgArgb, 0xFF17181Bu);
    EXPECT_EQ(odd.accentArgb, 5u);
    EXPECT_FALSE(odd.light);
    EXPECT_TRUE(CustomSchemeSpec::fromJson(Json::parse(R"({"light":true})")).light);
    // A colour with alpha below 255 survives the editor and the stored form.
    const CustomSchemeSpec translucent = CustomSchemeSpec().withColor(CustomSchemeColor::voice, 0x40FF8800);
    EXPECT_EQ(translucent.colorOf(CustomSchemeColor::voice), 0x40FF8800u);
    EXPECT_EQ(CustomSchemeSpec::fromJson(translucent.toJson()), translucent);
    EXPECT_EQ(CustomSchemeSpec().toJson().dump(),
              R"({"baseId":"graphite","bg":4279703579,"accent":4292336610,"text":4294112245,)"
              R"("danger":4293231483,"afk":4293904766,"voice":4280526170,"light":false})");
    const CustomSchemeSpec changed =
        CustomSchemeSpec::fromPreset(*presetById(u"paper")).copyWith({.light = false});
    EXPECT_EQ(changed.baseId, u"paper");
    EXPECT_FALSE(changed.light);
    EXPECT_NE(changed.hash(), CustomSchemeSpec::fromPreset(*presetById(u"paper")).hash());
}

TEST(SchemeReadability, FindingsInTheirOrder) {
    for (const char16_t* id : {u"graphite", u"paper"}) {
        SchemeSpec scheme = *presetById(id);
        EXPECT_FALSE(lightFlagMismatch(scheme));
        scheme.light = !scheme.light;
        EXPECT_TRUE(lightFlagMismatch(scheme));
    }
    EXPECT_TRUE(schemeReadability(*presetById(u"steel")).empty());
    CustomSchemeSpec bad = CustomSchemeSpec().copyWith({.accentArgb = 0xFFE5837B});
    const auto issues = schemeReadability(bad.toSpec());
    ASSERT_FALSE(issues.empty());
    EXPECT_NE(std::find(issues.begin(), issues.end(), SchemeReadabilityIssue::accentIsDanger), issues.end());
    // Text nearly the background colour: every text finding, in the order of checking.
    const auto dim = schemeReadability(
        CustomSchemeSpec().copyWith({.accentArgb = 0xFF1A1B1E, .textArgb = 0xFF202125}).toSpec());
    const std::vector<SchemeReadabilityIssue> expected = {
        SchemeReadabilityIssue::textOnGround, SchemeReadabilityIssue::mutedOnGround,
        SchemeReadabilityIssue::ownBubble, SchemeReadabilityIssue::accentOnGround};
    EXPECT_EQ(dim, expected);
    EXPECT_EQ(schemeReadabilityName(SchemeReadabilityIssue::accentOnGround), u"accentOnGround");
}
