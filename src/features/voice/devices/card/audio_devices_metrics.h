#pragma once

// The measures of the audio devices section of the settings and of the new-device card. Text sizes are
// pixels; weights are CSS weights.

namespace talemo::voice {

// The audio devices section of the settings and its dialog.
struct AudioDevicesMetrics {
    static constexpr int dialogWidth = 480;
    static constexpr int dialogSpacing = 18;  // from the dialog's header to the section
    static constexpr int spacing = 14;        // between the section's boxes and pickers
    static constexpr double boxRadius = 8;    // the missing-device and permission boxes
    static constexpr int missingInsetX = 12;
    static constexpr int missingInsetY = 10;
    static constexpr double missingText = 13.5;
    static constexpr int permissionInset = 12;
    static constexpr int permissionSpacing = 6;
    static constexpr double permissionTitleText = 14;
    static constexpr int permissionTitleWeight = 600;
    static constexpr double permissionBodyText = 13;
    // A device picker: its caption above a 40 high button with the chosen device and a caret.
    static constexpr int pickerSpacing = 6;
    static constexpr double captionText = 12;
    static constexpr int captionWeight = 700;
    static constexpr double pickerRadius = 6;
    static constexpr int pickerHeight = 40;
    static constexpr int pickerLeft = 12;
    static constexpr int pickerRight = 10;
    static constexpr double valueText = 14;
    static constexpr int caret = 16;
    static constexpr double askText = 14;  // the ask-on-new-devices switch's label
};

// The card that offers a newly plugged device.
struct NewDeviceCardMetrics {
    static constexpr int side = 8;  // around the card, left, right and bottom
    static constexpr int inset = 12;
    static constexpr double radius = 10;
    static constexpr int spacing = 10;      // between the head and the buttons
    static constexpr int headSpacing = 10;  // from the badge to the texts
    static constexpr int textSpacing = 2;
    static constexpr int buttonSpacing = 8;
    static constexpr int badge = 32;
    static constexpr double badgeRadius = 8;
    static constexpr int badgeIcon = 18;
    static constexpr double titleText = 14;
    static constexpr int titleWeight = 600;
    static constexpr double questionText = 13;
};

}  // namespace talemo::voice
