#pragma once

// The measures of the screens that act on messages: the hover bar, the reaction picker and its limit line,
// the reactions dialog, the row menu and its reaction strips, the report form and the phone's text
// selection sheet. Text sizes are pixel sizes.

namespace talemo::chat {

// The hover bar over a row: cells of 28, 2 apart, inside 1 of padding and 1 of border; up to three quick
// reactions, then a divider, then the buttons.
struct MessageHoverBarMetrics {
    static constexpr int cell = 28;
    static constexpr int gap = 2;
    static constexpr int frame = 2;  // 1 padding and 1 border
    static constexpr int cellRadius = 6;
    static constexpr int radius = 8;
    static constexpr int icon = 18;
    static constexpr int quickCells = 3;
    static constexpr int dividerInset = 2;  // the divider after the quick reactions
    static constexpr int dividerHeight = 16;
    static constexpr int dividerRoom = 5;      // the divider's width with its insets
    static constexpr double hoverGrow = 1.12;  // a quick reaction's glyph while hovered
    static constexpr double chosenAlpha = 0.16;
};

// The reaction picker: a grid of nine 36 cells in a card at most 340 high (the phone's sheet 320 to 456,
// 0.55 of the window).
struct ReactionPickerMetrics {
    static constexpr int cell = 36;
    static constexpr int columns = 9;
    static constexpr int padding = 8;
    static constexpr int spacing = 6;
    static constexpr int width = cell * columns + 2 * padding;
    static constexpr int maxHeight = 340;
    static constexpr int panelWidth = 360;   // with the emoji panel
    static constexpr int searchHeight = 36;  // the search field's share of the height
    static constexpr int border = 1;
    static constexpr int radius = 12;
    static constexpr int hoverInset = 2;  // a hovered cell's ground inside the cell
    static constexpr int hoverRadius = 6;
    static constexpr int glyphInset = 7;  // the glyph inside its cell
    static constexpr int glyph = 22;
    static constexpr double glyphScale = 0.85;  // an emoji's text size to its box
    static constexpr double hoverTint = 0.08;
    static constexpr double sheetShare = 0.55;
    static constexpr int sheetMin = 320;
    static constexpr int sheetMax = 456;
    static constexpr int fallbackWindowHeight = 800;
    // The limit line under the grid: a 14 icon, 6 to the text of 12; the example emoji at 14 (13 as text).
    static constexpr int limitHeight = 30;
    static constexpr int limitLeft = 4;
    static constexpr int limitIcon = 14;
    static constexpr int limitIconGap = 6;
    static constexpr int limitText = 12;
    static constexpr int limitEmojiText = 13;
    static constexpr int limitEmojiGap = 2;  // either side of the example emoji
    static constexpr int limitRight = 4;
};

// The reactions dialog: 460 by 340, the emoji tabs in a 132 wide column beside the people.
struct ReactionsDialogMetrics {
    static constexpr int width = 460;
    static constexpr int height = 340;
    static constexpr int tabsWidth = 132;
    static constexpr int tabsPadding = 4;
    static constexpr int tabsSpacing = 2;
    static constexpr int tabHeight = 32;
    static constexpr int tabRadius = 6;
    static constexpr int tabSide = 8;
    static constexpr int tabEmoji = 18;  // the reaction's picture
    // The ground of the chosen, hovered or pressed tab: the text colour at 8 % (12 % pressed).
    static constexpr double tabGroundAlpha = 0.08;
    static constexpr double tabPressedAlpha = 0.12;
    static constexpr double tabCountText = 12.5;
    static constexpr int listVertical = 4;
    static constexpr double noteText = 13;
    // A person's row: 44 high, a 28 avatar, the name over the handle, a 28 "more" button while hovered.
    static constexpr int rowHeight = 44;
    static constexpr int avatar = 28;
    static constexpr int rowGap = 10;
    static constexpr int rowSide = 10;
    static constexpr int rowVertical = 4;
    static constexpr double nameText = 13;
    static constexpr double handleText = 12;
    static constexpr int more = 28;
    static constexpr int moreRadius = 6;
    static constexpr int moreIcon = 18;
    static constexpr int menuWidth = 236;
};

// The row menu: the desktop menu 250 wide; on the phone a 240 card under the row and a 284 by 44 reaction
// strip over it, 8 from the row, the rest of the screen dimmed.
struct MessageMenuMetrics {
    static constexpr int width = 250;
    static constexpr double phoneGap = 8;
    static constexpr double stripWidth = 284;
    static constexpr double stripHeight = 44;
    static constexpr double cardWidth = 240;
    static constexpr double dim = 0.55;
    static constexpr int cardBorder = 1;
    static constexpr int cardVertical = 6;
    static constexpr int cardRadius = 8;
    static constexpr int floatingRadius = 22;  // the phone's floating strip
    static constexpr int sheetStripHeight = 56;
    static constexpr int plusIcon = 20;
    // The two looks of the reaction strip: the sheet's row of 44 cells on the line colour, and the
    // phone's floating strip of 36 cells.
    struct StripLook {
        int cell, radius, glyph, glyphTop, padX, padY, spacing;
        bool filled;
    };
    static constexpr StripLook sheetStrip{44, 14, 26, 6, 10, 6, 3, true};
    static constexpr StripLook phoneStrip{36, 18, 24, 3, 4, 4, 4, false};
};

// The report form: its parts 16 apart, the reasons 8 apart, a comment of two to four lines.
struct ReportDialogMetrics {
    static constexpr int spacing = 16;
    static constexpr int reasonSpacing = 8;
    static constexpr int commentMinLines = 2;
    static constexpr int commentMaxLines = 4;
    static constexpr int leastFrame = 12;  // the comment field's frame, at the least
    static constexpr double counterText = 12;
};

// The phone's sheet for selecting a message's text.
struct SelectTextSheetMetrics {
    static constexpr int side = 18;
    static constexpr int top = 4;
    static constexpr int bottom = 12;
    static constexpr double text = 15;
};

}  // namespace talemo::chat
