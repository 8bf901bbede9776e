#pragma once

// The measures of the phone shell: the tab bar and its cells, the docked voice strip, the root chrome's
// header parts and search field, and the plaque of switched-off notifications.

namespace talemo::shell {

// The tab bar: 8 in, 7 above; cells in a row of at most 386.
struct MobileTabBarMetrics {
    static constexpr int side = 8;
    static constexpr int top = 7;
    static constexpr int rowMostWidth = 386;
    static constexpr int height = 64;  // above the safe area, for the chrome's report
    // A cell: 7 above and below, the 22 × 24 box (the icon 22, 1 down) 3 over the label (10.5 on 1.55,
    // 16 high, at most 86 wide); a hold of 500 ms is a long press.
    static constexpr int cellTopBottom = 7;
    static constexpr int cellSpacing = 3;
    static constexpr int boxWidth = 22;
    static constexpr int boxHeight = 24;
    static constexpr int icon = 22;
    static constexpr int iconTop = 1;
    static constexpr double label = 10.5;
    static constexpr double labelLineHeight = 1.55;
    static constexpr int labelHeight = 16;
    static constexpr int labelMostWidth = 86;
    // A server's tile in the coin: radius 6, letters 11; selected, a 1.5 ring around it.
    static constexpr double serverRadius = 6;
    static constexpr double serverLetters = 11;
    static constexpr double selectedRing = 1.5;
    // The marks on the box: the badge (16 high, at least 16 wide, 4 each side of its figures at 10) at
    // (14, -4); the 9 dot at (16, -2); the 8 accounts dot at (17, -1); a mark's ring 1.5.
    static constexpr int badgeHeight = 16;
    static constexpr int badgeSide = 4;
    static constexpr double badgeText = 10;
    static constexpr double badgeRadius = 8;
    static constexpr int badgeX = 14;
    static constexpr int badgeY = -4;
    static constexpr double dot = 9;
    static constexpr int dotX = 16;
    static constexpr int dotY = -2;
    static constexpr double accountsDot = 8;
    static constexpr int accountsDotX = 17;
    static constexpr int accountsDotY = -1;
    static constexpr double markRing = 1.5;
};

// The voice strip docked over the tab bar: 56 high, its row at most 402 wide.
struct MobileVoiceBarMetrics {
    static constexpr int height = 56;
    static constexpr int width = 320;  // the size hint's
    static constexpr int rowMostWidth = 402;
    static constexpr int side = 14;
    static constexpr int right = 10;
    static constexpr int spacing = 10;
    // The 30 avatar in a 36 box, 3 in; the 16 away badge (a 2 ring, its 9 moon) at (20, 20).
    static constexpr int avatarBox = 36;
    static constexpr int avatar = 30;
    static constexpr int avatarInset = 3;
    static constexpr int awayBadge = 16;
    static constexpr int awayBadgeAt = 20;
    static constexpr double awayRing = 2;
    static constexpr double awayDisc = 14;
    static constexpr double awayMoon = 9;
    static constexpr double title = 14.5;
    static constexpr int lineGap = 1;  // between the title and the second line
    static constexpr int lineSpacing = 4;
    static constexpr double lineText = 12;
    static constexpr int lineIcon = 12;
    static constexpr int recordingDot = 6;
    // The square buttons: 40, radius 8, the 19 icon; 0.4 while dimmed.
    static constexpr int button = 40;
    static constexpr double buttonRadius = 8;
    static constexpr double buttonIcon = 19;
    static constexpr double dimmedOpacity = 0.4;
    static constexpr int callPagePadding = 8;
};

// The root chrome's header parts and search field.
struct MobileChromeMetrics {
    static constexpr int buttonHeight = 44;
    // A header button's badge: 16 high (figures 10, 4 in), 4 from the right and 6 from the top.
    static constexpr double badgeHeight = 16;
    static constexpr double badgeText = 10;
    static constexpr double badgePadding = 4;
    static constexpr int badgeRight = 4;
    static constexpr int badgeTop = 6;
    // The back button: radius 22, the 22 caret; with a count, 4 in and 2 to the chip (11.5, 500, radius
    // 10, 6 and 2 in, at least 20).
    static constexpr int backRadius = 22;
    static constexpr int backCaret = 22;
    static constexpr int backSide = 4;
    static constexpr int backSpacing = 2;
    static constexpr double chipText = 11.5;
    static constexpr double chipRadius = 10;
    static constexpr int chipSide = 6;
    static constexpr int chipTopBottom = 2;
    static constexpr int chipLeast = 20;
    // The search field: 40 high, radius 8, 12 in on the left (11 while highlighted) and 4 on the right,
    // the 17 icon 8 from the text (15), the clear button 32 × 38 (radius 8, the 16 cross).
    static constexpr int searchHeight = 40;
    static constexpr double searchRadius = 8;
    static constexpr int searchLeft = 12;
    static constexpr int highlightedSearchLeft = 11;
    static constexpr int searchRight = 4;
    static constexpr int searchSpacing = 8;
    static constexpr int searchIcon = 17;
    static constexpr double searchText = 15;
    static constexpr int clearWidth = 32;
    static constexpr int clearHeight = 38;
    static constexpr int clearRadius = 8;
    static constexpr int clearIcon = 16;
    static constexpr int ribbonHeight = 56;  // the voice ribbon over the tab bar
    static constexpr int pageHeaderSide = 6;
    static constexpr int pageHeaderTopBottom = 4;
};

// The plaque of switched-off notifications: 14 in, radius 8, the 22 bell 12 from the title (15, 500,
// 1.55) over the body (13 on 1.45), 12 above the button (17).
struct PushOffPlaqueMetrics {
    static constexpr int padding = 14;
    static constexpr int spacing = 12;
    static constexpr int icon = 22;
    static constexpr int textGap = 3;
    static constexpr double title = 15;
    static constexpr double titleLineHeight = 1.55;
    static constexpr double body = 13;
    static constexpr double bodyLineHeight = 1.45;
    static constexpr double buttonText = 17;
    static constexpr double radius = 8;
};

}  // namespace talemo::shell
