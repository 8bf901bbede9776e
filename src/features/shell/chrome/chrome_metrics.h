#pragma once

// The measures of the window chrome: the title bar and its window buttons, the desktop frame's edges, the
// user panel at the foot of the sidebar and the reconnect curtain.

namespace talemo::shell {

struct TitleBarMetrics {
    static constexpr int height = 32;
    // The window buttons: 46 × 32, the minus and the cross 14, the square 13; the restore glyph two
    // squares 2 apart in a 9 × 9 area.
    static constexpr int buttonWidth = 46;
    static constexpr int minimizeIcon = 14;
    static constexpr int maximizeIcon = 13;
    static constexpr int closeIcon = 14;
    static constexpr double restoreGlyph = 9;
    static constexpr double restoreGlyphOffset = 2;
    static constexpr double restoreGlyphStroke = 1.1;
    // The caption: 16 in, the 15 logo 8 from the name (12.5, 600, letters 0.25 apart), the version (11.5)
    // 6 after it; 6 between the plaques and the window buttons.
    static constexpr int captionLeft = 16;
    static constexpr int logo = 15;
    static constexpr int logoGap = 8;
    static constexpr double name = 12.5;
    static constexpr double nameLetterSpacing = 0.25;
    static constexpr double version = 11.5;
    static constexpr int versionGap = 6;
    static constexpr int buttonsGap = 6;
    // The plaques: pinned messages 2 before the members, the members 8 before the search.
    static constexpr int pinGap = 2;
    static constexpr int membersGap = 8;
    static constexpr int inboxGap = 2;  // on each side of the notifications bell
};

// The desktop frame: 6 wide grips along the edges; toasts 52 under the top of the content.
struct WindowFrameMetrics {
    static constexpr int grip = 6;
    static constexpr int toastTop = 52;
};

// The user panel: 56 high (12 in on the left, 8 on the right), or compact inside the voice block (4 and 2
// in); the 34 avatar (32 compact) 10 (6) from the name (14, 500; 13.5 on 1.55 lines compact) over the
// status (12; 11.5 on 1.55 lines compact); buttons 32 × 36 with 17 icons (36 with 18 when wide).
struct UserPanelMetrics {
    static constexpr int height = 56;
    static constexpr int left = 12;
    static constexpr int right = 8;
    static constexpr int compactSide = 4;
    static constexpr int compactTopBottom = 2;
    static constexpr int radius = 8;
    static constexpr int profileTopBottom = 2;
    static constexpr int profileRight = 4;
    static constexpr int avatar = 34;
    static constexpr int compactAvatar = 32;
    static constexpr int avatarGap = 10;
    static constexpr int compactAvatarGap = 6;
    static constexpr int buttonsGap = 10;
    static constexpr int compactButtonsGap = 6;
    static constexpr int compactButtonSpacing = 6;
    static constexpr int lineGap = 1;      // between the name and the status
    static constexpr int nameSpacing = 7;  // from the name to the speaking bars
    static constexpr double name = 14;
    static constexpr double compactName = 13.5;
    static constexpr double status = 12;
    static constexpr double compactStatus = 11.5;
    static constexpr double compactLineHeight = 1.55;
    // The status dot's ring: 3 from a 68 avatar up, else 2.5.
    static constexpr int largeAvatarFrom = 68;
    static constexpr double largeDotBorder = 3;
    static constexpr double dotBorder = 2.5;
    // The accounts dot (10, a 2 ring) sits 2 outside the avatar; the speaking ring is 2 wide.
    static constexpr int dotReach = 2;
    static constexpr int accountsDot = 10;
    static constexpr double accountsDotBorder = 2;
    static constexpr double speakingRing = 2;
    // The speaking bars: 10 high, bars of 2, 2 apart.
    static constexpr int barsHeight = 10;
    static constexpr int barWidth = 2;
    static constexpr int barGap = 2;
    // The buttons.
    static constexpr int buttonHeight = 36;
    static constexpr int buttonWidth = 32;
    static constexpr int buttonIcon = 17;
    static constexpr int wideButtonWidth = 36;
    static constexpr int wideButtonIcon = 18;
    static constexpr int buttonRadius = 8;
    // The settings dot: 8, 2 from the button's top right corner.
    static constexpr int settingsDot = 8;
    static constexpr int settingsDotInset = 2;
};

// The reconnect curtain: the 44 ring (3 wide), the title (19, 500) and the hint (13.5 on 1.5 lines) 14
// apart, at most 40 ch wide and 24 from the sides, on a plate of radius 24 feathered over 8 steps of 2.
struct ReconnectCurtainMetrics {
    static constexpr int side = 24;
    static constexpr int gap = 14;
    static constexpr int ring = 44;
    static constexpr int ringStroke = 3;
    static constexpr double title = 19;
    static constexpr double hint = 13.5;
    static constexpr double hintLineHeight = 1.5;
    static constexpr int mostWidthCh = 40;
    static constexpr int plateRadius = 24;
    static constexpr int featherSteps = 8;
    static constexpr double featherStep = 2;
};

}  // namespace talemo::shell
