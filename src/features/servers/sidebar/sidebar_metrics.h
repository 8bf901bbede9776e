#pragma once

// The measures of the server sidebar: the header, the channel rows (widgets and painted rows, which keep
// the same boxes), the category headers and captions, the control block and the dragged category card.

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

    // The control block's button: at least 32 high, 10 in, 8 between the caret (10) and the name (12.5,
    // 500, capitals spaced 0.6).
    static constexpr int blockHeight = 32;
    static constexpr int blockSide = 10;
    static constexpr int blockSpacing = 8;
    static constexpr double blockName = 12.5;
    static constexpr double blockNameSpacing = 0.6;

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
    static constexpr int serverMenuWidth = 240;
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
