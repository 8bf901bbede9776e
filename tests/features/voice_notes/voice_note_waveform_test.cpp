// The waveform and time helpers of voice notes, as tables of cases.
#include <gtest/gtest.h>

#include "features/chat/voice_notes/voice_note_waveform.h"

using namespace talemo::chat;
using namespace std::chrono_literals;

TEST(VoiceNoteWaveform, EnvelopeHasSixtyFourPointsAndSpreadsFewSamples) {
    const auto env = envelopeOf({0.1, 0.5, 0.2});
    ASSERT_EQ(env.size(), 64u);
    for (int i = 0; i < 64; ++i) {
        const std::int64_t want = i < 22 ? 26 : i < 43 ? 128 : 51;
        EXPECT_EQ(env[std::size_t(i)], want) << "point " << i;
    }
    EXPECT_EQ(envelopeOf({}), std::vector<std::int64_t>(64, 0));
    // Out-of-range samples are clamped; many samples give the peak of each 64th.
    std::vector<double> many(640, 0.0);
    many[5] = 2.0;
    many[639] = -1.0;
    const auto peaks = envelopeOf(many);
    EXPECT_EQ(peaks[0], 255);
    EXPECT_EQ(peaks[63], 0);
}

TEST(VoiceNoteWaveform, BarsAreThirtyPeaksOfTheEnvelope) {
    EXPECT_EQ(barsOf(std::vector<std::int64_t>(64, 255)), std::vector<double>(30, 1.0));
    EXPECT_EQ(barsOf(std::nullopt), std::vector<double>(30, 0.0));
    EXPECT_EQ(barsOf(std::vector<std::int64_t>{}), std::vector<double>(30, 0.0));
    std::vector<std::int64_t> one(64, 0);
    one[63] = 51;
    EXPECT_DOUBLE_EQ(barsOf(one).back(), 0.2);
}

TEST(VoiceNoteWaveform, LevelsAndDurationTexts) {
    const struct {
        double db;
        double level;
    } levels[] = {{-25, 0.5}, {-60, 0}, {0, 1}, {6, 1}, {-50, 0}, {std::nan(""), 0}};
    for (const auto& c : levels) EXPECT_DOUBLE_EQ(levelOfDbfs(c.db), c.level) << c.db;
    const struct {
        std::chrono::milliseconds d;
        const char* text;
    } texts[] = {{3725s, "1:02:05"}, {65s, "1:05"}, {-3s, "0:00"}, {7999ms, "0:07"}, {754s, "12:34"}};
    for (const auto& c : texts) EXPECT_EQ(formatVoiceDuration(c.d), QString::fromLatin1(c.text));
}
