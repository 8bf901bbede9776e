#pragma once

// The measures of the voice-note screens: the wave, the desktop record row, take preview and lock badge,
// the note's bubble in a conversation, and the phone's record bar, take preview, record button and video
// ring. Text sizes are pixels; weights are CSS weights.

namespace talemo::chat {

// The bars of a wave, in any of the screens.
struct VoiceNoteWaveMetrics {
    static constexpr int height = 22;
    static constexpr int barGap = 2;
    static constexpr double minBar = 3;  // the shortest bar, so silence still shows
};

// The desktop composer while a note records and once it is taken.
struct VoiceRecordMetrics {
    static constexpr int height = 44;      // the record row, the take preview and the trash and send buttons
    static constexpr int side = 14;        // inside the capsule, left and right
    static constexpr int lockedRight = 4;  // the right inset once locked, with the stop button at the end
    static constexpr int spacing = 10;
    static constexpr int dot = 10;  // the red recording dot
    static constexpr double timerText = 14;
    static constexpr double hintText = 13;
    // The live strip: 2 px bars 2 apart, 1 round, the newest at the right edge.
    static constexpr int liveBar = 2;
    static constexpr double liveBarRadius = 1;
    static constexpr int liveBarStep = 4;  // one bar and its gap
    static constexpr int stop = 36;        // at the row's full 44; smaller rows shrink it as much
    static constexpr int stopIcon = 12;
    // The take preview.
    static constexpr int previewLeft = 6;
    static constexpr int play = 32;
    static constexpr int playIcon = 14;
    static constexpr int previewBar = 3;
    static constexpr double previewBarRadius = 1;
    static constexpr double previewText = 13;  // the time and the video note's plate
    // The trash and send buttons' icons.
    static constexpr int actionIcon = 20;
    // The lock badge: a 44 × 78 pill 1.5 inside its box with a padlock 14 from the top and a caret 6 below.
    static constexpr int lockWidth = 44;
    static constexpr int lockHeight = 78;
    static constexpr double lockInset = 1.5;
    static constexpr double lockShadowRadius = 22;
    static constexpr int lockTop = 14;
    static constexpr int lockIcon = 18;
    static constexpr int lockCaretGap = 6;
    static constexpr int lockCaret = 12;
};

// A voice note in a conversation: its play button, wave, time, unheard dot and speed chip.
struct VoiceNoteBubbleMetrics {
    static constexpr int width = 252;
    static constexpr int height = 46;
    static constexpr int spacing = 10;  // from the play button to the column
    static constexpr int ownPlay = 40;  // the user's own note, inside its upload ring
    static constexpr int play = 42;
    static constexpr int ringWidth = 2;  // the upload ring around the play button
    static constexpr int ringRoom = 4;   // the ring's box is the button plus 4
    static constexpr int playIcon = 17;
    static constexpr int columnTop = 2;
    static constexpr int columnSpacing = 3;  // from the wave to the time line
    static constexpr int bar = 3;
    static constexpr double barRadius = 2;
    static constexpr int lineSpacing = 6;
    static constexpr double timeText = 12;
    static constexpr int unheardDot = 6;
    static constexpr int speedWidth = 36;
    static constexpr int speedHeight = 16;
    static constexpr double speedRadius = 8;
    static constexpr int speedInset = 6;
    static constexpr double speedText = 11;
    static constexpr int speedWeight = 600;
    static constexpr int staticPlayTop = 2;  // the painted play circle before the live bubble comes
};

// The phone dock while a note records and once it is taken.
struct PhoneRecordBarMetrics {
    // The record row: 58 high over the bottom inset; the dot 16 from the left, then the timer, each 10 on.
    static constexpr int rowHeight = 58;
    static constexpr int side = 16;
    static constexpr int dot = 10;
    static constexpr int gap = 10;
    static constexpr int timerHeight = 20;
    static constexpr double timerText = 16;
    static constexpr int rightRoom = 96;  // kept free at the right for the record circle
    static constexpr int heldBars = 14;   // the strip while held shows the newest 14 bars
    static constexpr int barStep = 4;     // one 2 px bar and its 2 gap
    static constexpr int liveBar = 2;
    static constexpr double liveBarRadius = 1;
    // The slide hint: a 13 caret, 6 before its text, 18 high; it fades out over the 80 px of the drag.
    static constexpr int hintHeight = 18;
    static constexpr int hintCaret = 13;
    static constexpr int hintCaretGap = 6;
    static constexpr double hintText = 13;
    static constexpr double dragReach = 80;  // the farthest the press may be dragged, left or up
    // The stop button once locked: a 40 rounded square with a 14 square inside, 13 from its edges.
    static constexpr int stop = 40;
    static constexpr double stopRadius = 8;
    static constexpr int stopSquareInset = 13;
    static constexpr int stopSquare = 14;
    static constexpr double stopSquareRadius = 3;
    // The preview rows: 8 free on the left, top and right, the trash button first, 6 apart.
    static constexpr int previewInset = 8;
    static constexpr int previewSpacing = 6;
    static constexpr int roundButton = 44;  // the trash, send and camera-switch buttons
    static constexpr int trashIcon = 22;
    static constexpr int sendIcon = 24;
    static constexpr int capsuleHeight = 44;  // the take's capsule and the video note's plate
    static constexpr int capsuleLeft = 6;
    static constexpr int capsuleRight = 12;
    static constexpr int capsuleSpacing = 10;
    static constexpr int play = 32;
    static constexpr int playIcon = 13;
    static constexpr int previewBar = 3;
    static constexpr double previewBarRadius = 1;
    static constexpr double timeText = 12.5;
    static constexpr int plateInset = 12;
    static constexpr int plateSpacing = 8;
    static constexpr int plateIcon = 17;
    static constexpr double plateText = 14;
    // The record circle under the finger and its icon.
    static constexpr int circle = 64;
    static constexpr int circleIconInset = 19;
    static constexpr int circleIcon = 26;
    // The lock above the circle: a 44 × 78 pill with the padlock and a caret 4 below, centred together.
    static constexpr int lockWidth = 44;
    static constexpr int lockHeight = 78;
    static constexpr double lockInset = 1.5;
    static constexpr int lockIcon = 18;
    static constexpr int lockCaretGap = 4;
    static constexpr int lockCaret = 13;
};

// The phone's sheet that asks before a take is dropped, and the rows that tell of a missing microphone
// or camera.
struct PhoneRecordNoticeMetrics {
    static constexpr int sheetWidth = 400;
    static constexpr int sheetSide = 20;
    static constexpr int sheetTop = 12;
    static constexpr int sheetBottom = 20;
    static constexpr int sheetSpacing = 12;
    static constexpr int sheetBadge = 26;
    static constexpr double sheetTitleText = 18;
    static constexpr int sheetTitleWeight = 500;
    static constexpr double sheetBodyText = 13.5;
    static constexpr int sheetButtonSpacing = 10;
    static constexpr int rowInsetX = 12;
    static constexpr int rowInsetY = 10;
    static constexpr int rowSpacing = 12;
    static constexpr int rowBadge = 40;
    static constexpr int rowBadgeIcon = 19;
    static constexpr int rowTextSpacing = 2;
    static constexpr double rowTitleText = 14.5;
    static constexpr int rowTitleWeight = 500;
    static constexpr double rowBodyText = 12.5;
};

// The phone's video-note stage: a 280 circle in a 296 ring, the camera switch 16 below it.
struct PhoneVideoStageMetrics {
    static constexpr int ring = 296;
    static constexpr int ringInset = 8;
    static constexpr int circle = 280;
    static constexpr int play = 56;
    static constexpr int playIcon = 24;
    static constexpr int playIconInset = 16;
    static constexpr int switchIcon = 20;
    static constexpr int switchGap = 16;
    static constexpr int edge = 8;        // the least room above the ring
    static constexpr int belowRoom = 72;  // kept under the ring for the switch
};

// The desktop's video-note stage: the circle (200 to 320, the window's height less 116) in its ring, the
// camera button and the silent-microphone line below it.
struct VideoStageMetrics {
    static constexpr int circleRoom = 116;
    static constexpr int minCircle = 200;
    static constexpr int maxCircle = 320;
    static constexpr int ringInset = 8;  // the ring box is the circle plus 16
    static constexpr double ringStroke = 4;
    static constexpr double ringOuterInset = 2;  // the outer ring's stroke centre from the box
    static constexpr double ringGap = 4;         // from the outer ring's centre line to the inner one's
    static constexpr int edge = 8;               // the least room above and below
    static constexpr int below = 52;             // kept under the ring; 26 more with the camera button
    static constexpr int belowCamera = 26;
    static constexpr int play = 56;
    static constexpr int playIcon = 24;
    // The "camera starting" box: a 32 icon over the line 40 down, 60 high, the text 8 in from the circle.
    static constexpr int startingHeight = 60;
    static constexpr int startingIcon = 32;
    static constexpr int startingTextTop = 40;
    static constexpr int startingTextHeight = 20;
    static constexpr int startingTextInset = 8;
    static constexpr double startingText = 13;
    // The camera button: 16 below the ring, 36 high with an 18 radius; its 16 icon 12 in and 10 down,
    // the label 8 after it (at most 220 wide), a 12 caret 12 from the right end.
    static constexpr int cameraGap = 16;
    static constexpr int cameraHeight = 36;
    static constexpr double cameraRadius = 18;
    static constexpr int cameraInset = 12;
    static constexpr int cameraIconTop = 10;
    static constexpr int cameraIcon = 16;
    static constexpr int cameraLabelGap = 8;
    static constexpr int cameraLabelMax = 220;
    static constexpr int cameraLabelTop = 9;
    static constexpr int cameraCaret = 12;
    static constexpr int cameraCaretTop = 12;
    static constexpr int cameraMenuGap = 4;
    static constexpr double cameraText = 13;
    // The silent-microphone line: a 14 icon 2 down, its text 6 after; 18 high, 8 under the camera button.
    static constexpr int silentIcon = 14;
    static constexpr int silentIconTop = 2;
    static constexpr int silentGap = 6;
    static constexpr int silentTextLeft = 20;
    static constexpr int lineHeight = 18;
    static constexpr int silentBelowCamera = 8;
    static constexpr double silentText = 12.5;
};

}  // namespace talemo::chat
