#pragma once

// The measures of the voice channel view's header bar.

namespace talemo::calls {

struct VoiceViewHeaderMetrics {
    static constexpr int height = 48;
    static constexpr int leftInset = 20;
    static constexpr int rightInset = 12;
    static constexpr int glyph = 18;  // the speaker before the name
    static constexpr int gap = 10;    // glyph, name, subtitle and buttons apart
    static constexpr double nameSize = 15.5;
    static constexpr double subtitleSize = 12.5;
    static constexpr int buttonGap = 2;  // chat button to more button
    static constexpr int buttonSize = 36;
    static constexpr int buttonRadius = 8;
    static constexpr int buttonIcon = 20;
    static constexpr int menuWidth = 240;
    // The chat button's marks.
    static constexpr int badgeHeight = 16;  // the mention count
    static constexpr double badgeTextSize = 10;
    static constexpr int badgePadding = 4;
    static constexpr int badgeRing = 2;
    static constexpr int badgeOverhang = 4;  // beyond the button's top right corner
    static constexpr int dot = 7;            // the unread dot
    static constexpr double dotRing = 1.5;
    static constexpr int dotInset = 5;  // inside the button's top right corner
    // Whether a right panel fits beside the content: the window less the rail, the sidebar and the panel
    // leaves at least this much.
    static constexpr int railWidth = 72;
    static constexpr int sidebarWidth = 240;
    static constexpr int voiceChatWidth = 300;
    static constexpr int membersWidth = 240;
    static constexpr int contentLeast = 480;
};

}  // namespace talemo::calls
