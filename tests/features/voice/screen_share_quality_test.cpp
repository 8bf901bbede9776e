// The share quality rule: a preset and a frame rate give the capture size and the bit rate, and stored
// labels and rates outside the offer fall back to 1080p at 30 fps.

#include <gtest/gtest.h>

#include "features/voice/transport/screen_share_quality.h"

namespace talemo::voice {
namespace {

TEST(ScreenShareQualityTest, PresetAndFrameRateGiveSizeAndBitrate) {
    struct Case {
        ScreenSharePreset preset;
        int fps;
        int width, height, bitrate;
    };
    for (const Case& c : {Case{ScreenSharePreset::p1080, 30, 1920, 1080, 5'000'000},
                          Case{ScreenSharePreset::p1080, 60, 1920, 1080, 8'000'000},
                          Case{ScreenSharePreset::p720, 15, 1280, 720, 1'750'000},
                          Case{ScreenSharePreset::p720, 24, 1280, 720, 2'500'000},
                          Case{ScreenSharePreset::p1440, 60, 2560, 1440, 14'400'000}}) {
        const auto q = buildScreenShareQuality(c.preset, c.fps);
        EXPECT_EQ(q.width, c.width);
        EXPECT_EQ(q.height, c.height);
        EXPECT_EQ(q.maxBitrate, c.bitrate);
        EXPECT_EQ(q.frameRate, c.fps);
    }
    EXPECT_EQ(buildScreenShareQuality(ScreenSharePreset::p1440, 30).label(), QStringLiteral("1440p"));
    EXPECT_EQ(kDefaultScreenShareQuality, buildScreenShareQuality(ScreenSharePreset::p1080, 30));
}

TEST(ScreenShareQualityTest, StoredValuesOutsideTheOfferFallBack) {
    EXPECT_EQ(screenSharePresetOf(QStringLiteral("720p")), ScreenSharePreset::p720);
    EXPECT_EQ(screenSharePresetOf(QStringLiteral("1440p")), ScreenSharePreset::p1440);
    for (const auto& label : {std::optional<QString>{}, std::optional<QString>{QString()},
                              std::optional<QString>{QStringLiteral("1080P")}, std::optional<QString>{"4k"}})
        EXPECT_EQ(screenSharePresetOf(label), ScreenSharePreset::p1080);
    EXPECT_EQ(screenShareFrameRateOf(60), 60);
    EXPECT_EQ(screenShareFrameRateOf(15), 15);
    EXPECT_EQ(screenShareFrameRateOf(24), 30);
    EXPECT_EQ(screenShareFrameRateOf(0), 30);
}

}  // namespace
}  // namespace talemo::voice
