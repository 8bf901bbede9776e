#pragma once

// The measures of the pieces the call screens share: the ended-stream card (a desktop and a phone form), the
// own share's on-air tooltip, live dot and settings trigger, the phone's hold-to-talk bar, the camera
// preview's notice, the voice-state mark and the phone pages' buttons and picture-in-picture.

namespace talemo::calls {

struct StreamEndedCardMetrics {
    int avatar;       // at 55 % opacity
    double nameSize;  // the streamer's name
    double lineSize;  // "ended" or "ended after …"
    static constexpr int sidePadding = 16;
    static constexpr int topPadding = 8;  // and bottom
    static constexpr int gap = 10;        // between the items of the column
    static constexpr double hintSize = 12;

    static constexpr StreamEndedCardMetrics of(bool phone) {
        return phone ? StreamEndedCardMetrics{44, 15, 12.5} : StreamEndedCardMetrics{72, 17, 13};
    }
};

struct StreamOnAirMetrics {
    // The two-line tooltip panel.
    static constexpr int tipLeft = 10;
    static constexpr int tipTop = 6;
    static constexpr int tipRight = 10;
    static constexpr int tipBottom = 7;
    static constexpr int tipLineGap = 1;
    static constexpr int tipRadius = 6;
    static constexpr int tipBelow = 6;  // under the target
    static constexpr double tipTitleSize = 12;
    static constexpr double tipHintSize = 11.5;
    static constexpr int tipLineSlack = 2;  // added to the longer line's width so that it is never cut
    // The pulsing live dot.
    static constexpr int liveDot = 6;
    // The settings trigger without a plate.
    static constexpr int settingsGap = 5;           // between its glyphs and label
    static constexpr int settingsChipRadius = 10;   // compact
    static constexpr int settingsChipHeight = 24;   // at least
    static constexpr int settingsChipPadLabel = 9;  // left and right with the label
    static constexpr int settingsChipPad = 6;       // without it
    static constexpr int settingsChipGear = 12;
    static constexpr double settingsChipTextSize = 11;
    static constexpr int settingsRadius = 8;   // the larger face
    static constexpr int settingsHeight = 44;  // at least
    static constexpr int settingsPad = 12;
    static constexpr int settingsGear = 16;
    static constexpr int settingsCaret = 11;
};

struct MobilePttHoldMetrics {
    static constexpr int height = 52;  // the bar, without the caller's margins
    static constexpr int widthHint = 200;
    static constexpr int radius = 14;
    static constexpr double textSize = 15;
    static constexpr int icon = 18;      // the microphone
    static constexpr int iconGap = 8;    // microphone to label
    static constexpr int textRoom = 60;  // the label's width is the bar's less this
};

struct CameraPreviewBoxMetrics {
    static constexpr double noticeSize = 12;  // the text over a preview that cannot show
};

struct VoiceStateMarkMetrics {
    static constexpr int speakingLabelGap = 6;  // "speaking" to its bars
};

// A phone call page's round or stadium button: the ink of one without an action at 40 %.
struct PhoneCallButtonMetrics {
    static constexpr double disabledInkShare = 0.4;
};

// A phone call page's picture-in-picture: 16 in from the sides; it glides home in 220 ms.
struct PipMetrics {
    static constexpr int side = 16;
    static constexpr int glideMs = 220;
};

}  // namespace talemo::calls
