#pragma once

// The measures of the message dialogs and bars: the forward dialog, the selection bar and the message
// search panel. Text sizes are pixel sizes; line heights are multiples of the size.

#include "shared/widgets/role_metrics.h"

namespace talemo::chat {

// The forward dialog: 440 wide, a search field over the list of targets, the caption and the switch.
struct ForwardDialogMetrics {
    static constexpr int width = ui::ModalMetrics::width;
    static constexpr int searchHeight = 36;
    static constexpr int searchGap = 8;  // from the search field to the list
    static constexpr int listMaxHeight = 360;
    static constexpr int listGap = 12;  // from the list to the caption, and from the caption to the buttons
    static constexpr int captionHeight = 40;
    static constexpr int switchRowHeight = 44;
    static constexpr int switchRowLeft = 2;
    static constexpr double switchText = 14.5;
    // A target row: 52 high, its avatar 36 (a server's tile rounded 10), 12 from the name and the check.
    static constexpr int rowHeight = 52;
    static constexpr int rowRadius = 8;
    static constexpr int rowLeft = 8;
    static constexpr int rowRight = 10;
    static constexpr int avatar = 36;
    static constexpr int tileRadius = 10;
    static constexpr double tileText = 15;
    static constexpr int nameGap = 12;
    static constexpr double channelText = 15;  // a channel's "#" and name
    static constexpr double nameText = 14.5;
    static constexpr int check = 20;
    static constexpr double dimmed = 0.45;  // the opacity of a row past the most targets
    // A section's label.
    static constexpr int labelSide = 8;
    static constexpr int labelTop = 12;
    static constexpr int labelBottom = 4;
};

// The bar that replaces the header while messages are selected.
struct SelectionBarMetrics {
    static constexpr int height = 56;
    static constexpr int side = 12;
    static constexpr int vertical = 8;
    static constexpr int countGap = 8;   // from the clear button to the count
    static constexpr int buttonGap = 2;  // between the copy, forward and delete buttons
    static constexpr int button = 40;
    static constexpr int buttonRadius = 8;
    static constexpr int glyph = 20;
    static constexpr int glyphPadding = 10;
    static constexpr double countText = 17;
};

// The message search panel under the header's search button: 280 to 420 wide, at most 560 high.
struct MessageSearchMetrics {
    static constexpr int minWidth = 280;
    static constexpr int maxWidth = 420;
    static constexpr int maxHeight = 560;
    static constexpr int leastHeight = 120;  // the most it may shrink to in a short window
    static constexpr int windowSide =
        ui::HeaderPanelMetrics::windowSide;  // kept from either side of the window
    static constexpr int anchorGap = ui::HeaderPanelMetrics::anchorGap;    // under its anchor
    static constexpr int bottomRoom = ui::HeaderPanelMetrics::bottomRoom;  // kept from the window's bottom
    static constexpr int padding = 12;                                     // the card's left, top and right
    static constexpr int bottom = 8;
    static constexpr int spacing = 8;
    // The query box: 38 high, rounded 8, the icon 16.
    static constexpr int queryHeight = 38;
    static constexpr int queryRadius = 8;
    static constexpr int querySide = 12;
    static constexpr int querySpacing = 8;
    static constexpr int queryIcon = 16;
    static constexpr double queryText = 14;
    static constexpr double countText = 12;
    static constexpr int hintSide = 12;
    static constexpr int hintVertical = 16;
    static constexpr double hintText = 13;
    static constexpr double hintLineHeight = 1.55;
    // A result: 28 avatar, the author and time over a preview of at most two lines.
    static constexpr int resultSide = 10;
    static constexpr int resultVertical = 9;
    static constexpr int resultSpacing = 10;
    static constexpr int resultAvatar = 28;
    static constexpr int resultLineGap = 2;  // between the top line and the preview
    static constexpr int resultTopGap = 8;   // between the author and the time
    static constexpr double authorText = 12.5;
    static constexpr double timeText = 12.5;
    static constexpr double previewText = 13.5;
    static constexpr double previewLineHeight = 1.55;
    static constexpr double previewEmoji = 16;
    static constexpr int previewLines = 2;
    static constexpr int previewHintWidth = 200;  // the preview's width before it is laid out
    static constexpr int markRadius = 3;          // a match's mark
    static constexpr int markBleed = 2;           // the marks reach this far over and under their line
    static constexpr double markAlpha = 0.3;
    static constexpr int moreVertical = 10;  // the "searching" row
    static constexpr double moreText = 13;
};

}  // namespace talemo::chat
