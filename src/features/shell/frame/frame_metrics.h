#pragma once

// The measures of the shell's frame: the right panel's widths, the cards over the sidebar's foot, the
// tray icon drawn when the theme has none, and the centred placeholders of the content.

namespace talemo::shell {

// The right panel's default width by what it shows.
struct RightPanelMetrics {
    static constexpr int members = 260;
    static constexpr int dmProfile = 300;
    static constexpr int voiceChat = 320;
    static constexpr int friendsNow = 300;
};

// The cards stacked over the foot of the sidebar: 12 from its left, 8 above its bottom, its width less
// 23.
struct SidebarCardsMetrics {
    static constexpr int left = 12;
    static constexpr int bottom = 8;
    static constexpr int widthLess = 23;
};

// The drawn tray icon: a 64 tile of radius 14 with the 40 logo in its middle.
struct TrayIconMetrics {
    static constexpr int tile = 64;
    static constexpr double radius = 14;
    static constexpr double logo = 40;
};

// The content's placeholders: the 24 spinner of a chat being found; the title (18, 700) 6 over the hint
// (13).
struct ShellContentMetrics {
    static constexpr int spinner = 24;
    static constexpr double title = 18;
    static constexpr int hintGap = 6;
    static constexpr double hint = 13;
};

}  // namespace talemo::shell
