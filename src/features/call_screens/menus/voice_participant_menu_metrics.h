#pragma once

// The measures of the participant menu's host form: its head row naming the person, and its width.

namespace talemo::call_screens {

struct VoiceParticipantMenuMetrics {
    static constexpr int menuWidth = 250;  // the host's person menu
    static constexpr int headLeft = 10;    // the head row's insets
    static constexpr int headTop = 8;
    static constexpr int headRight = 10;
    static constexpr int headBottom = 6;
    static constexpr int headGap = 8;  // avatar to name
    static constexpr int headAvatar = 24;
    static constexpr double headNameSize = 13.5;
};

}  // namespace talemo::call_screens
