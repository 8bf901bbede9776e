#pragma once

// The measures of the ways of watching a stream: the picture-in-picture card, the fullscreen overlay and the
// pop-out window.

namespace talemo::calls {

// The round pill buttons of the three (their sizes are in each pill's look).
struct StreamPillMetrics {
    static constexpr int iconGap = 6;        // icon to label
    static constexpr int labelPadding = 24;  // added to a label's width
};

struct StreamPipMetrics {
    // The card: 320 wide from an area this wide, else 240; 16:9.
    static constexpr int wideAreaFrom = 640;
    static constexpr int wideWidth = 320;
    static constexpr int narrowWidth = 240;
    static constexpr int cornerSide = 16;    // from the area's left or right edge
    static constexpr int cornerTop = 64;     // from its top
    static constexpr int cornerBottom = 76;  // from its bottom
    static constexpr int radius = 14;
    static constexpr int inset = 8;        // the corner buttons and name plate from the card's edges
    static constexpr int buttonSize = 32;  // the corner buttons, square
    static constexpr int buttonIcon = 16;
    static constexpr int buttonRadius = 8;
    static constexpr int buttonGap = 4;     // between the back and stop buttons
    static constexpr int plateHeight = 24;  // the name plate
    static constexpr int plateRadius = 6;
    static constexpr int plateLead = 8;       // before the name, and after the live pill
    static constexpr int plateNameGap = 6;    // name to the live pill
    static constexpr int plateNameSlack = 2;  // added to the name's measured width
    static constexpr double plateNameSize = 12;
    static constexpr int endedAvatar = 36;
    static constexpr int endedTextGap = 8;  // the avatar's centre line to the ended text
    static constexpr int endedTextHeight = 20;
    static constexpr int endedTextSize = 13;
    static constexpr int waitingTextSize = 12;
};

struct StreamFullscreenMetrics {
    static constexpr int nameTextSize = 13;
    static constexpr int namePadding = 24;  // added to the name's width
    static constexpr int nameHeight = 32;
    static constexpr int nameRadius = 8;
    static constexpr int barHeight = 44;
    static constexpr int barRadius = 12;
    static constexpr int barPadding = 12;  // inside the bar, left and right
    static constexpr int volumeWidth = 200;
    static constexpr int volumeHeight = 24;
    static constexpr int volumeGap = 8;   // mute to the volume
    static constexpr int stopGap = 6;     // volume to stop watching
    static constexpr int edge = 16;       // the bar and the name from the bottom, the name from the left
    static constexpr int exitInset = 12;  // the exit button from the top right corner
    static constexpr int exitRadius = 8;
    static constexpr int spinner = 24;            // the waiting ring
    static constexpr int spinnerPeriodMs = 1000;  // one turn of it
    static constexpr int controlsFadeMs = 150;
    static constexpr double spinnerStroke = 2.5;
    static constexpr int spinnerRise = 30;  // its top above the centre
    static constexpr int waitingGap = 6;    // the centre to the waiting text
    static constexpr int waitingHeight = 20;
    static constexpr int waitingTextSize = 13;
};

struct StreamPopoutMetrics {
    static constexpr int barHeight = 48;      // the control bar at the window's bottom
    static constexpr int barSide = 12;        // its insets
    static constexpr int barTop = 8;          // and bottom
    static constexpr int buttonSize = 32;     // an icon button, square; a text button's height
    static constexpr int buttonPadding = 24;  // added to a text button's label width
    static constexpr int buttonRadius = 8;
    static constexpr int buttonIcon = 18;
    static constexpr int labelTextSize = 12;
    static constexpr int labelSlack = 4;  // added to a label's measured width
    static constexpr int volumeWidth = 160;
    static constexpr int muteGap = 4;          // mute to the volume slider
    static constexpr int itemGap = 8;          // between the bar's other items
    static constexpr int statusTextSize = 14;  // the text in place of a picture
};

}  // namespace talemo::calls
