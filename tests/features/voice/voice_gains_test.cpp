// The gains handed to the media layer for the stored volume percentages.
#include <gtest/gtest.h>

#include "features/voice/mic/voice_gains.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

contracts::VoiceParticipantAudioSettings person(int volume, bool muted, int streamVolume = 100,
                                                bool streamMuted = false) {
    contracts::VoiceParticipantAudioSettings s;
    s.volume = volume;
    s.muted = muted;
    s.streamVolume = streamVolume;
    s.streamMuted = streamMuted;
    return s;
}

}  // namespace

TEST(VoiceGains, PercentagesBecomeGainsWithMutesAndTheClamp) {
    struct Case {
        std::optional<contracts::VoiceParticipantAudioSettings> record;
        double voice;
        double stream;
    };
    const Case cases[] = {
        {std::nullopt, 1.0, 1.0},
        {person(0, false), 0.0, 1.0},
        {person(150, true), 0.0, 1.0},
        {person(150, false), 1.5, 1.0},
        {person(1000, false, 250, false), 4.0, 2.5},
        {person(100, false, 80, true), 1.0, 0.0},
        {person(-5, false, 0, false), 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(effectiveParticipantVolume(c.record), c.voice);
        EXPECT_DOUBLE_EQ(effectiveParticipantStreamVolume(c.record), c.stream);
    }
    EXPECT_DOUBLE_EQ(effectiveMicVolume(250), 2.5);
    EXPECT_DOUBLE_EQ(effectiveMicVolume(500), 4.0);
    EXPECT_DOUBLE_EQ(effectiveMicVolume(-1), 0.0);
}
