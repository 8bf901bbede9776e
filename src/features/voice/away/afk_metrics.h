#pragma once

// The measures of the away indicators: the banner, the pill, their return button and the phone's notice. Text
// sizes are pixels; weights are CSS weights.

namespace talemo::voice {

// The away banner (in the voice panel), the away pill (over a call) and their return button.
struct AfkMetrics {
    // The return button in its three sizes: height, corner radius, side inset and icon.
    struct ReturnLook {
        int height;
        double radius;
        int inset;
        double icon;
    };
    static constexpr ReturnLook bannerReturn{34, 10, 12, 15};
    static constexpr ReturnLook pillReturn{30, 15, 10, 14};
    static constexpr ReturnLook stripReturn{26, 8, 8, 13};
    static constexpr int returnSpacing = 6;   // from the button's moon to its label
    static constexpr double returnText = 12;  // the strip's label; the banner's and the pill's are 1 larger
    static constexpr double returnTextLarge = 13;
    static constexpr int returnWeight = 600;
    // The ring that spreads from the button while the user speaks.
    static constexpr double pulseSpread = 10;
    // The banner and the pill.
    static constexpr int bannerLeft = 12;  // the banner's inset before its icon
    static constexpr int pillLeft = 14;
    static constexpr int right = 2;  // after the button
    static constexpr int spacing = 10;
    static constexpr int icon = 18;        // the moon and the waveform
    static constexpr int textSpacing = 1;  // between the title and the banner's line
    static constexpr double titleText = 14;
    static constexpr int titleWeight = 600;
    static constexpr double lineText = 12;
    static constexpr int bannerMinHeight = 54;
    static constexpr int pillHeight = 42;
    static constexpr double bannerRadius = 12;
    // The back-from-away notice on the phone: 4 below the 56 top bar, 12 from either side, at most 420
    // wide and at least 48 high.
    static constexpr int toastTopBar = 56;
    static constexpr int toastTopGap = 4;
    static constexpr int toastSide = 12;
    static constexpr int toastMaxWidth = 420;
    static constexpr int toastMinHeight = 48;
    static constexpr int toastLeft = 14;
    static constexpr int toastInset = 8;  // top, right and bottom
    static constexpr int toastSpacing = 10;
    static constexpr double toastRadius = 12;
    static constexpr double toastText = 14;
    static constexpr int toastWeight = 500;
};

}  // namespace talemo::voice
