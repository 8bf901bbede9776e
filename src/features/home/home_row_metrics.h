#pragma once

// The measures of the home sidebar's chat rows, shared by the row widgets and the painted rows (which must
// keep the widgets' boxes to the pixel).

namespace talemo::home {

struct HomeRowMetrics {
    static constexpr int height = 62;
    static constexpr int radius = 8;
    static constexpr int side = 10;  // inside the row, left and right
    static constexpr int avatar = 44;
    static constexpr int avatarGap = 12;  // from the avatar to the text column
    static constexpr int lineGap = 3;     // between the title line and the preview line
    // The title line: name, badges and its end, 6 apart; the end's pieces 3 apart, 3 more before the clock.
    static constexpr int titleSpacing = 6;
    static constexpr int badgeSpacing = 6;
    static constexpr int titleEndSpacing = 3;
    static constexpr int callGap = 3;
    // The preview line: its icon 4 from the text (the line's 8 less 4), the marks 8 after it, 6 apart.
    static constexpr int previewSpacing = 8;
    static constexpr int previewIconPull = -4;
    static constexpr int markSpacing = 6;
    // Icons and marks.
    static constexpr int seal = 14;
    static constexpr int muted = 13;
    static constexpr int callLive = 14;
    static constexpr int sending = 13;
    static constexpr int ticks = 14;
    static constexpr int previewIcon = 15;
    static constexpr int heart = 14;
    static constexpr int failed = 20;
    static constexpr int pin = 14;
    static constexpr int count = 20;
    // The texts: the name 15 (500), the preview 13.5 on 1.55 lines, the clock 12; the count badge's
    // figures 11.5 with 6 each side.
    static constexpr double nameText = 15;
    static constexpr double previewText = 13.5;
    static constexpr double previewLineHeight = 1.55;
    static constexpr double timeText = 12;
    static constexpr double countText = 11.5;
    static constexpr double countPadding = 6;
    static constexpr double avatarDotBorder = 2.5;  // the ring around a peer's status dot
    // The icon discs in the avatar's place: the service's logo 22, the archive and the safes 20.
    static constexpr int serviceIcon = 22;
    static constexpr int discIcon = 20;
    // The "new" rows: 56 high, radius 8, 10 in, the circle (dashed 3 on 3, an 18 icon) 12 from its label
    // (14.5).
    static constexpr int newRowHeight = 56;
    static constexpr int newRowRadius = 8;
    static constexpr int newRowSide = 10;
    static constexpr int newRowSpacing = 12;
    static constexpr int newCircleIcon = 18;
    static constexpr int newCircleDash = 3;
    static constexpr double newRowText = 14.5;
    // A safe's state line (13.5, its lock 12) and the new safe's circle (44, a plus of 18, a badge of 20
    // with a lock of 10).
    static constexpr double safeStateText = 13.5;
    static constexpr int safeStateIcon = 12;
    static constexpr int newSafeCircle = 44;
    static constexpr int newSafePlus = 18;
    static constexpr int newSafeBadge = 20;
    static constexpr int newSafeBadgeIcon = 10;
};

}  // namespace talemo::home
