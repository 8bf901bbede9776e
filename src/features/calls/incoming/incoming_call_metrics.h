#pragma once

// The measures of the incoming call screens: the desktop card over the dimmed window, the phone's
// full-screen ring and its reply sheet. Text sizes are in logical pixels like the rest.

namespace talemo::calls {

// The desktop card and its backdrop.
struct IncomingCardMetrics {
    static constexpr double scrimShare = 0.55;  // the window's ground over the window behind it
    static constexpr int top = 72;              // from the window's top to the card
    static constexpr int margin = 16;           // free at the sides and below the card
    static constexpr int width = 360;
    static constexpr int radius = 18;
    // Inside the card: 24 left and right, 26 above, 22 below; its items 10 apart.
    static constexpr int paddingSide = 24;
    static constexpr int paddingTop = 26;
    static constexpr int paddingBottom = 22;
    static constexpr int spacing = 10;
    // The caller's avatar inside its glowing halo, which stands `halo` out on every side.
    static constexpr int avatar = 80;
    static constexpr int halo = 16;
    static constexpr qreal haloSpread = 16;
    static constexpr int haloPeriodMs = 1600;
    // The name line, 6 below the avatar: the name and the discriminator after it.
    static constexpr int nameTop = 6;
    static constexpr double nameText = 19;
    static constexpr double discriminatorText = 13;
    static constexpr double kindText = 13;
    // Decline and accept, 12 below the kind line and 12 apart.
    static constexpr int answersTop = 12;
    static constexpr int answersSpacing = 12;
    static constexpr int answerHeight = 44;  // at least
    static constexpr int answerSide = 12;
    static constexpr int answerRadius = 8;
    static constexpr int answerIcon = 17;
    static constexpr int answerIconGap = 8;
    static constexpr double answerText = 14;
    // The row of the reply toggle and accept with video, 2 below, its items 10 apart.
    static constexpr int extrasTop = 2;
    static constexpr int extrasHeight = 36;  // at least
    static constexpr int extrasSpacing = 10;
    static constexpr int dot = 3;
    static constexpr int textButtonHeight = 36;  // at least
    static constexpr int textButtonSide = 8;
    static constexpr int textButtonRadius = 8;
    static constexpr int textButtonIcon = 15;
    static constexpr int textButtonIconGap = 6;
    static constexpr double textButtonText = 13;
    // The quick replies, 2 apart: the templates, then the capsule with the field and the send button.
    static constexpr int repliesSpacing = 2;
    static constexpr int templateHeight = 36;  // at least
    static constexpr int templateSide = 10;
    static constexpr int templateRadius = 8;
    static constexpr double templateText = 13.5;
    static constexpr int templateLines = 2;
    static constexpr int capsuleHeight = 40;  // at least, the 6 above the capsule's face included
    static constexpr int capsuleTop = 6;
    static constexpr int capsuleLeft = 10;
    static constexpr int capsuleRight = 4;
    static constexpr int capsuleSpacing = 6;
    static constexpr int fieldText = 14;
    static constexpr int send = 32;
    static constexpr int sendIcon = 16;
};

// The phone shell's full-screen ring.
struct PhoneRingMetrics {
    // Inside the screen: 24 left and right, 26 above, 64 below.
    static constexpr int paddingSide = 24;
    static constexpr int paddingTop = 26;
    static constexpr int paddingBottom = 64;
    static constexpr double kickerText = 12;
    static constexpr double kickerSpacing = 1.2;  // letter spacing of the capitals
    static constexpr int avatarTop = 74;          // from the kicker to the avatar
    // The avatar with its accent ring, `ring` wide all round.
    static constexpr int avatar = 128;
    static constexpr int ring = 3;
    static constexpr int nameTop = 18;
    static constexpr double nameText = 27;
    // The kind line, 5 under the name: the phone icon 7 before the text.
    static constexpr int kindTop = 5;
    static constexpr int kindSpacing = 7;
    static constexpr int kindIcon = 15;
    static constexpr double kindText = 14;
    // The reply toggle above the actions, 10 over them.
    static constexpr int replyRadius = 8;
    static constexpr int replyHeight = 44;  // at least
    static constexpr int replySide = 8;
    static constexpr int replySpacing = 7;
    static constexpr int replyIcon = 16;
    static constexpr double replyText = 14;
    static constexpr int replyBottom = 10;
    // The round actions: a circle with its icon, the label under it, in a column wider than the circle.
    static constexpr int actionColumn = 84;
    static constexpr int actionCircle = 68;
    static constexpr int actionIcon = 28;
    static constexpr int actionLabelGap = 8;
    static constexpr double actionText = 12;
    // Between the circles: three actions stand closer than two.
    static constexpr int gapOfThree = 40;
    static constexpr int gapOfTwo = 92;
};

// The phone's sheet of quick replies.
struct PhoneReplySheetMetrics {
    static constexpr int radius = 18;  // the top corners
    // Inside the sheet: 20 left, right and below, 12 above; its rows 6 apart.
    static constexpr int paddingSide = 20;
    static constexpr int paddingTop = 12;
    static constexpr int paddingBottom = 20;
    static constexpr int spacing = 6;
    static constexpr int templateRadius = 8;
    static constexpr int templateHeight = 48;  // at least
    static constexpr int templatePadding = 10;
    static constexpr double templateText = 14;
    static constexpr int fieldLines = 3;
    static constexpr double scrimShare = 0.45;  // black over the ring while the sheet is open
    static constexpr int slideMs = 220;
};

}  // namespace talemo::calls
