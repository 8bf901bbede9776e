#pragma once

// The measures of the server sidebar: the header, the channel rows (widgets and painted rows, which keep
// the same boxes), the category headers and captions, the control block and the dragged category card.

#include "shared/widgets/role_metrics.h"

namespace talemo::servers {

struct ServerSidebarMetrics {
    // Every row: room on both sides of its button (the unread pill sits in the left one), a gap above.
    static constexpr int rowSide = 8;
    static constexpr int rowTopGap = 2;
    static constexpr int rowRadius = 8;  // the row's button and the category's button

    // The server header: 56 high, 10 in on every side and between its pieces; the title button 36 high
    // with its text 8 in, 10 from the caret (13); the title 17 (500).
    static constexpr int headerHeight = 56;
    static constexpr int headerPadding = 10;
    static constexpr int headerSpacing = 10;
    static constexpr int titleHeight = 36;
    static constexpr int titleRadius = 8;
    static constexpr int titleSide = 8;
    static constexpr int titleSpacing = 10;
    static constexpr double titleText = 17;
    static constexpr int headerCaret = 13;

    // The unread pill: 3 × 18.
    static constexpr int pillWidth = 3;
    static constexpr int pillHeight = 18;
    // Its corners: the right ones rounded by 2; all four on the phone, 1.5 across and 2 down.
    static constexpr double pillCorner = 2;
    static constexpr double pillRoundAcross = 1.5;
    // The row's ground: selected, and under an open menu or a drop.
    static constexpr double selectedTint = 0.1;
    static constexpr double highlightTint = 0.07;
    // The keyboard focus: a 2 px ring 3 outside a row's button, corners of 11.
    static constexpr double focusRingWidth = 2;
    static constexpr int focusRingOutset = 3;
    static constexpr double focusRingRadius = 11;
    // The marks: the failed sign 16, the muted bell 13, the reactions heart 14; a count badge at least 20
    // across and 20 high, its figures (11, 600) 4 each side.
    static constexpr int failedMark = 16;
    static constexpr int bellMark = 13;
    static constexpr int reactionsMark = 14;
    static constexpr int badge = 20;
    static constexpr int badgePadding = 8;  // both sides together
    static constexpr double badgeText = 11;
    // A control channel's state dot.
    static constexpr int controlDot = 8;
    // The row's small square buttons (settings, open chat): 24 across, corners of 6, an icon of 16 in 4.
    static constexpr int rowButton = 24;
    static constexpr int rowButtonRadius = 6;
    static constexpr int rowButtonIcon = 16;
    static constexpr int rowButtonPadding = 4;
    // Inside a desktop channel row's button: 10 in on the left, 6 on the right, 10 between the icon (17),
    // the name (14.5) and the marks (6 apart); the hidden count's people icon 3 from its figure.
    static constexpr int rowLeftInset = 10;
    static constexpr int rowRightInset = 6;
    static constexpr int rowSpacing = 10;
    static constexpr int channelIcon = 17;
    static constexpr double channelName = 14.5;
    static constexpr int markSpacing = 6;
    static constexpr int hiddenSpacing = 3;
    static constexpr double smallFigures = 11;     // the user limit, the time since a call began
    static constexpr double lockedOpacity = 0.45;  // a row the user cannot enter

    // The phone caption: its text on a 16 high line 8 from the left, 10 below the top for the list's first
    // caption and 14 otherwise.
    static constexpr int phoneCaptionLeft = 8;
    static constexpr int phoneCaptionLine = 16;
    static constexpr int phoneCaptionTop(bool first) { return first ? 10 : 14; }
    // The phone caption: its finger-sized add button (36, corners of 8, a plus of 16), 4 from the end.
    static constexpr int phoneAdd = 36;
    static constexpr int phoneAddRadius = 8;
    static constexpr int phoneAddEnd = 4;
    static constexpr int addIcon = 16;
    static constexpr int phoneCaptionBottom = 4;  // below the phone caption's line, and right of it
    static constexpr double captionText = 11;     // the captions' capitals (600, spaced 1.2)
    static constexpr double captionSpacing = 1.2;
    // The category caret: 10 on the desktop, 8 on the phone.
    static constexpr int categoryCaret = 10;
    static constexpr int phoneCategoryCaret = 8;
    // The desktop caption's insets: 10 left, 14 above, 4 right and below.
    static constexpr int captionLeft = 10;
    static constexpr int captionTop = 14;
    static constexpr int captionRight = 4;
    static constexpr int captionBottom = 4;

    // The painted desktop caption: its text (10 on 2.17 lines, spaced 1.2) on a 22 high line; its add box 32
    // across with a plus of 14 at 9, 7 from the end, 10.85 below the caption's top less 16; the folded
    // caret 19 below the top, 2 left of the inset; a lifted caption drawn at 0.4.
    static constexpr int captionLine = 22;
    static constexpr double captionPaintedText = 10;
    static constexpr double captionLineHeight = 2.17;
    static constexpr int captionAdd = 32;
    static constexpr int captionAddIcon = 14;
    static constexpr int captionAddIconInset = 9;
    static constexpr int captionAddEnd = 7;
    static constexpr double captionAddCentre = 10.85;
    static constexpr int captionAddTextRoom = 14;
    static constexpr int captionCaretTop = 19;
    static constexpr int caretOverhang = 2;
    static constexpr double liftedOpacity = 0.4;
    // The phone caption's plus sits 10 in its 36 box.
    static constexpr int phoneAddIconInset = 10;

    // The control block's button: 36 high (48 on the phone), 10 in, 8 between the stack icon (14; 18 on the
    // phone), the name (13.5, 500; 15.5 on the phone), the count and the caret (10; 12) at the end.
    static constexpr int blockHeight = 36;
    static constexpr int phoneBlockHeight = 48;
    static constexpr int blockSide = 10;
    static constexpr int blockSpacing = 8;
    static constexpr double blockName = 13.5;
    static constexpr double phoneBlockName = 15.5;
    static constexpr int blockIcon = 14;
    static constexpr int phoneBlockIcon = 18;
    static constexpr int blockCaret = 10;
    static constexpr int phoneBlockCaret = 12;

    // An empty category's line: 32 high (40 on the phone), its text 12 (13) from 37 (42) past the row's
    // side to 8 before the other.
    static constexpr int emptyHeight = 32;
    static constexpr int phoneEmptyHeight = 40;
    static constexpr double emptyText = 12;
    static constexpr double phoneEmptyText = 13;
    static constexpr int emptyLeft = 37;
    static constexpr int phoneEmptyLeft = 42;
    static constexpr int emptyRight = 8;

    // Dragging a category: the gap that opens where it would land (32 on the phone); before the list of a
    // voice channel's people is made, each takes a 32 high row and 2 between.
    static constexpr int dropGap = 28;
    static constexpr int phoneDropGap = 32;
    static constexpr int participantRow = 32;
    static constexpr int participantGap = 2;

    // The dragged category card: 31 high, corners of 8; the caret (10) at 10, 10.5, the label (10, 600)
    // from 26, 6 before the count (11) that ends 10 from the right.
    static constexpr int flightHeight = 31;
    static constexpr int flightRadius = 8;
    static constexpr double flightCaretLeft = 10;
    static constexpr double flightCaretTop = 10.5;
    static constexpr int flightCaret = 10;
    static constexpr double flightLabelLeft = 26;
    static constexpr double flightLabelGap = 6;
    static constexpr double flightCountEnd = 10;
    static constexpr double flightLabel = 10;
    static constexpr double flightCount = 11;
    static constexpr double flightLabelSpacing = 0.6;
    static constexpr double phoneFlightLabelSpacing = 1.4;
};

// The sidebar's menus and its room dialogs.
struct SidebarMenuMetrics {
    static constexpr int serverMenuWidth = ui::MenuMetrics::width;
    // The server menu's folder rows: the folder glyph 16 (20 on the phone); on the phone the picked
    // folder's check 18, the others' server count 13.
    static constexpr int folderGlyph = 16;
    static constexpr int phoneFolderGlyph = 20;
    static constexpr int folderCheck = 18;
    static constexpr double folderCount = 13;
    // The room menu's user limit figure.
    static constexpr double limitValue = 12.5;
    // The room dialogs: the rename dialog's pieces 16 apart; the delete hint 13 on 1.45 lines.
    static constexpr int renameSpacing = 16;
    static constexpr double deleteHint = 13;
    static constexpr double deleteHintLineHeight = 1.45;
};

// The channel row's measures that differ between the desktop and the phone layout.
struct ChannelRowSizes {
    int height;  // the button's least height
    int inset;   // left inset of the content (16 more for rooms and rows in a block)
    int gap;     // between icon, name, marks and buttons
    double nameFont;
    int icon;
    int lock;
    int eye;
    int pillLeft;  // how far the pill's left edge sits left of the button
    double peopleIcon;
    double hiddenFont;

    static const ChannelRowSizes desktop;
    static const ChannelRowSizes phone;
    static constexpr const ChannelRowSizes& of(bool onPhone) { return onPhone ? phone : desktop; }
};
inline constexpr ChannelRowSizes ChannelRowSizes::desktop{36, 10, 10, 14.5, 17, 12, 12, 8, 13, 12};
inline constexpr ChannelRowSizes ChannelRowSizes::phone{48, 12, 12, 16, 18, 14, 14, 6, 15, 13};

}  // namespace talemo::servers
