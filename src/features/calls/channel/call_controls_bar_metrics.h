#pragma once

// The measures of the call controls bar (at its own size; a bar too narrow scales all of them down at once)
// and of the camera confirmation dialog.

namespace talemo::calls {

struct CallControlsBarMetrics {
    static constexpr int top = 10;  // above the row
    static constexpr int rowHeight = 44;
    static constexpr int bottom = 20;   // under the row
    static constexpr int slotGap = 10;  // between two slots
    static constexpr int circle = 44;   // a round control
    static constexpr int circleIcon = 19;
    static constexpr int leaveWidth = 46;  // the leave slot
    // A divider slot: 9 wide, a 1-pixel line 24 high in its middle.
    static constexpr int dividerWidth = 9;
    static constexpr int dividerHeight = 24;
    static constexpr int dividerLine = 4;  // the line's offset
    // The red contour of the stop buttons.
    static constexpr int redPart = 44;  // each part's width
    static constexpr int redPartHeight = 42;
    static constexpr int redRim = 1;         // inside the contour, all round
    static constexpr int redSeparator = 20;  // the line between two parts
    static constexpr int redSeparatorTop = 12;
    // The screen share pill.
    static constexpr int screenWidth = 48;  // without its caption
    static constexpr int screenPadding = 14;
    static constexpr int screenIcon = 18;
    static constexpr int screenCaptionGap = 7;
    static constexpr double screenCaptionSize = 13;
    static constexpr int captionSlack = 2;  // added to the caption's measured width
};

struct CameraConfirmMetrics {
    static constexpr int dialogWidth = 520;
    static constexpr int previewInset = 48;  // the preview is the dialog's width less this, 16:9
    static constexpr int previewRadius = 10;
    static constexpr int previewGap = 14;  // under the preview
    static constexpr int sectionGap = 18;  // before the camera's field
    static constexpr double labelSize = 12.5;
    static constexpr int labelGap = 6;
    static constexpr int fieldRadius = 8;  // the one camera's read-only box
    static constexpr int fieldHeight = 42;
    static constexpr int fieldLeft = 14;
    static constexpr int fieldRight = 12;
    static constexpr double fieldTextSize = 14;
};

}  // namespace talemo::calls
