#pragma once

// The measures of the message list's chrome around the rows: the date and unread dividers, the jump and
// unread-reactions buttons with their badges, the auto-scroll mark, the sync bar, the "new messages" pill
// and the card of who reacted. Text sizes are pixel sizes.

namespace talemo::chat {

// A date divider: a chip of 12.5 text (on 1.2 lines) centred in its span, 16 clear of either side. The
// floating day pill is the same chip.
struct DateDividerMetrics {
    static constexpr double text = 12.5;
    static constexpr double lineHeight = 1.2;
    static constexpr int padH = 22;  // the chip's width beyond its text
    static constexpr int padV = 10;  // the chip's height beyond its text
    static constexpr int side = 16;
    static constexpr int above = 3;
    static constexpr int below = 8;
    static constexpr int radius = 8;
    static constexpr double lightTint = 0.14;  // the chip's ground over the light and dark schemes
    static constexpr double darkTint = 0.22;
};

// The unread divider: a label of 12 between two accent lines.
struct UnreadDividerMetrics {
    static constexpr int text = 12;
    static constexpr int above = 9;
    static constexpr int phoneAbove = 11;
    static constexpr int below = 6;
    static constexpr int phoneBelow = 4;
    static constexpr int leftGap = 10;   // from the left line to the label
    static constexpr int rightGap = 11;  // from the label to the right line
};

// The list's overlays at its bottom right: the 44 jump button 14 from the right and 8 from the bottom, the
// unread-reactions button 60 from the bottom, their badges 6 over and past their corner (4 on the phone).
struct MessageListOverlayMetrics {
    static constexpr int button = 44;
    static constexpr double ring = 1.5;  // the circle inside the button's box
    static constexpr int right = 14;
    static constexpr int jumpBottom = 8;
    static constexpr int phoneVoiceHoldRoom = 90;  // under the rows while a recording is held (phone)
    static constexpr int reactionsBottom = 60;
    static constexpr int heart = 20;
    static constexpr int badge = 20;  // a badge's size before it measures itself
    static constexpr int badgePast = 6;
    static constexpr int phoneBadgePast = 4;
    static constexpr int badgeLift = 6;
    static constexpr int syncBarHeight = 2;
    static constexpr int pillTop = 8;
    static constexpr double pillLightTint = 0.18;  // the day pill's ground over the light and dark schemes
    static constexpr double pillDarkTint = 0.3;
    static constexpr int autoScrollMark = 28;
};

// The card of who reacted with one emoji: a 12 title and 13 lines of 22, 220 to 300 wide, at most 320
// high and twelve names.
struct ReactionUsersCardMetrics {
    static constexpr int radius = 12;
    // The header: padded 12 at the sides, 4 above (under the card's own 4) and 6 below.
    static constexpr int headSide = 12;
    static constexpr int headTop = 8;
    static constexpr int headHeight = 20;
    static constexpr int emoji = 14;
    static constexpr int emojiGap = 4;
    static constexpr int titleText = 12;
    static constexpr int linesTop = 34;
    // One person: padded 10 at the sides and 3 above and below; a 24 px avatar, 8 px, the name.
    static constexpr int lineSide = 10;
    static constexpr int lineHeight = 30;
    static constexpr int avatar = 24;
    static constexpr int avatarGap = 8;
    static constexpr int lineText = 13;
    static constexpr int bottom = 8;
    static constexpr int minWidth = 220;
    static constexpr int maxWidth = 300;
    static constexpr int maxHeight = 320;
};

// The delete dialog of an unsent message: its hint under the header.
struct UnsentMenuMetrics {
    static constexpr double hintText = 12;
};

}  // namespace talemo::chat
