// The texts of scenario runs: duration, starter, trigger icon and the running clock.
#include "features/control/console/run_texts.h"

#include <gtest/gtest.h>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"

using namespace talemo;
using namespace talemo::control;

namespace {
// A table of the few keys, so the numbers placed into the texts show.
i18n::Translator ruWords() {
    i18n::I18nData::Table ru{{"control.feed.seconds", "{n} с"}, {"control.feed.decimal", ","}};
    return i18n::Translator(
        std::make_shared<const i18n::I18nData>(std::map<QString, i18n::I18nData::Table>{{"ru", ru}}), "ru");
}
}  // namespace

TEST(RunTexts, DurationsReadAsMinutesOrSecondsWithOneOrTwoDecimals) {
    const i18n::Translator tr = ruWords();
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    for (const Case& c :
         {Case{61500, "1:01"}, Case{60000, "1:00"}, Case{59999, "59,9 с"}, Case{10000, "10,0 с"},
          Case{9999, "9,99 с"}, Case{1234, "1,23 с"}, Case{40, "0,04 с"}, Case{-3, "0,00 с"}})
        EXPECT_EQ(consoleRunTook(tr, c.ms), QString::fromUtf8(c.text)) << c.ms;
}

TEST(RunTexts, StartersAndIcons) {
    const i18n::Translator tr;
    EXPECT_EQ(consoleRunBy(tr, "webhook", "Deploy hook"), "Deploy hook");
    EXPECT_EQ(consoleRunBy(tr, "schedule", ""), "control.run.by.schedule");
    EXPECT_EQ(consoleRunBy(tr, "button", "Anna"), "control.run.by.button · Anna");
    EXPECT_EQ(consoleRunBy(tr, "odd", "Anna"), "Anna");
    EXPECT_EQ(consoleRunBy(tr, "", ""), "");
    EXPECT_EQ(consoleRunIcon("manual"), ui::AppIconName::play);
    EXPECT_EQ(consoleRunIcon("node"), ui::AppIconName::play);
    EXPECT_EQ(consoleRunIcon(""), ui::AppIconName::flowArrow);
    EXPECT_EQ(consoleRunIcon("button"), ui::AppIconName::handTap);
    EXPECT_EQ(consoleRunIcon("schedule"), ui::AppIconName::clock);
    EXPECT_EQ(consoleRunIcon("call"), ui::AppIconName::flowArrow);
}

TEST(RunTexts, TheRunningClockNeverGoesBelowZeroNorPast5999Minutes) {
    EXPECT_EQ(runClockSeconds(10'000, 9'000), 0);  // ended before it started: 0, not -0:01
    EXPECT_EQ(runClockText(runClockSeconds(10'000, 9'000)), "0:00");
    EXPECT_EQ(runClockText(runClockSeconds(0, 7'999)), "0:07");
    EXPECT_EQ(runClockText(runClockSeconds(0, 750'000)), "12:30");
    EXPECT_EQ(runClockText(runClockSeconds(0, 100LL * 3600 * 1000)), "5999:59");
    EXPECT_EQ(runClockText(-5), "0:00");
}

TEST(RunTexts, InstantsOfOffsetTimesCompareByTheirMoment) {
    const auto a = instantMs("2026-12-31T23:30:00+03:00");  // 20:30 UTC
    const auto b = instantMs("2026-12-31T21:00:00Z");
    ASSERT_TRUE(a && b);
    EXPECT_LT(*a, *b);  // as text "2026-12-31T23..." would sort after
    EXPECT_FALSE(instantMs("yesterday"));
}

TEST(ScenarioIcons, EventsAndCatalogKeys) {
    using ui::AppIconName;
    struct Case {
        const char* event;
        AppIconName icon;
    };
    for (const Case& c : {Case{"on_button", AppIconName::handTap}, Case{"on_call", AppIconName::flowArrow},
                          Case{"on_schedule", AppIconName::clock}, Case{"on_voice", AppIconName::speakerHigh},
                          Case{"on_reaction", AppIconName::emoji}, Case{"ON_BUTTON", AppIconName::flowArrow},
                          Case{"odd", AppIconName::flowArrow}})
        EXPECT_EQ(controlEventIcon(c.event), c.icon) << c.event;
    EXPECT_EQ(controlNodeIcon("users"), AppIconName::friends);
    EXPECT_EQ(controlNodeIcon("magnifying-glass"), AppIconName::search);
    EXPECT_EQ(controlNodeIcon("smiley"), AppIconName::emoji);
    EXPECT_EQ(controlNodeIcon("folder-simple-plus"), AppIconName::folderSimplePlus);
    EXPECT_EQ(controlNodeIcon("hand-tap"), AppIconName::handTap);
    EXPECT_EQ(controlNodeIcon("eye-slash"), AppIconName::eyeSlash);
    EXPECT_EQ(controlNodeIcon("button"), AppIconName::cube);
    EXPECT_EQ(controlNodeIcon(""), AppIconName::cube);
}
