// The per-event sound settings: their JSON form, the level rule and the volume functions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/record_helpers/sound_event_settings.h"

using namespace talemo;
using namespace talemo::settings;

TEST(SoundEventSettingsTable, ReadingNeverFails) {
    EXPECT_TRUE(soundEventsFromJson(Json::array({1})).empty());
    EXPECT_TRUE(soundEventsFromJson(Json("poke")).empty());
    EXPECT_TRUE(soundEventsFromJson(Json()).empty());
    const SoundEventMap read = soundEventsFromJson(json::parseJson(
        R"({"Poke":{"enabled":false},"pokes":{"enabled":false},"poke":{"enabled":false},"callEnd":7})"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.value(u"poke"), (SoundEventSettings{false, 1.0}));
    struct Case {
        const char* stored;
        SoundEventSettings read;
    };
    const Case cases[] = {
        {R"({"enabled":"false"})", {true, 1.0}}, {R"({"volume":2})", {true, 1.0}},
        {R"({"volume":-1})", {true, 0.0}},       {R"({"volume":"0.5"})", {true, 1.0}},
        {R"({"volume":0.35})", {true, 0.35}},    {R"({"enabled":false,"volume":1})", {false, 1.0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundEventSettings::fromJson(json::parseJson(c.stored)), c.read) << c.stored;
}

TEST(SoundEventSettingsTable, WritingSkipsOnlyTheDefaults) {
    const SoundEventMap map({{QStringLiteral("poke"), {false, 1.0}},
                             {QStringLiteral("callEnd"), {true, 0.999}},
                             {QStringLiteral("error"), {true, 1.0}}});
    EXPECT_EQ(soundEventsToJson(map).dump(),
              R"({"poke":{"enabled":false,"volume":1.0},"callEnd":{"enabled":true,"volume":0.999}})");
    EXPECT_EQ(soundEventsToJson(SoundEventMap({{QStringLiteral("error"), {}}})).dump(), "{}");
}

TEST(SoundEventSettingsTable, LevelsAndVolumes) {
    const SoundEventSettings at60{true, 0.6};
    EXPECT_EQ(at60.withLevel(0.004), (SoundEventSettings{false, 0.6}));
    EXPECT_EQ(at60.withLevel(0.005), (SoundEventSettings{true, 0.005}));
    EXPECT_EQ(at60.withLevel(1.3), (SoundEventSettings{true, 1.0}));
    EXPECT_EQ(at60.copyWith({.volume = 1.5}).volume, 1.5);
    EXPECT_DOUBLE_EQ(effectiveSoundVolume({true, 0.5}, 0.5), 0.25);
    EXPECT_DOUBLE_EQ(effectiveSoundVolume({true, 1.0}, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(effectiveSoundVolume({false, 0.8}, 0.5), 0.4);
    EXPECT_DOUBLE_EQ(wholePercentLevel(0.125), 0.13);
    EXPECT_DOUBLE_EQ(wholePercentLevel(0.004), 0.0);
    EXPECT_DOUBLE_EQ(wholePercentLevel(1.7), 1.0);
    EXPECT_DOUBLE_EQ(clampSoundEventVolume(-0.2), 0.0);
}
