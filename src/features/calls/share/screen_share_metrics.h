#pragma once

// The measures of the screen-share picker (its source cards, tabs and setting segments) and of the share's
// settings popover.

namespace talemo::calls {

struct ScreenSharePickerMetrics {
    static constexpr int dialogWidth = 720;
    static constexpr int sectionGap = 14;  // between the title, tabs, grid and settings
    static constexpr double titleSize = 19;
    static constexpr int tabGap = 6;
    // The grid of source cards: three to a row.
    static constexpr int columns = 3;
    static constexpr int cellGap = 14;
    static constexpr double cellNameGap = 8;         // the picture to the name
    static constexpr double cellNameHeight = 20.15;  // the name's line (13 at line height 1.55)
    static constexpr double gridMostRows = 2.5;      // the grid shows at most this many rows before scrolling
    static constexpr int gridSlack = 28;             // added to that height
    static constexpr int cardRadius = 8;
    static constexpr int cardNameGap = 8;  // the card's column: picture to name
    static constexpr double cardNameSize = 13;
    static constexpr double cardNameLineHeight = 1.55;
    static constexpr int pictureInset = 1;    // the picture's box inside the card
    static constexpr int thumbnailInset = 8;  // the thumbnail inside the picture's box (both sides together)
    static constexpr int monitorIcon = 28;    // drawn without a thumbnail
    static constexpr int tickSize = 20;       // the chosen card's badge
    static constexpr int tickRight = 26;      // its left edge from the card's right edge
    static constexpr int tickTop = 6;
    static constexpr int tickInset = 4;  // the check inside the badge
    static constexpr int tickIcon = 12;
    // The empty grid's two lines.
    static constexpr int emptyGap = 6;
    static constexpr double emptyTitleSize = 14;
    static constexpr double emptyHintSize = 13;
    // The settings row: two segment fields and the sound switch.
    static constexpr int narrowFrom = 520;  // below this width the settings stand one under the other
    static constexpr int settingsGap = 16;
    static constexpr int settingsGapNarrow = 12;
    static constexpr int fieldGap = 6;  // a field's label to its segments
    static constexpr int segmentBoxRadius = 8;
    static constexpr int segmentBoxInset = 2;  // and the gap between segments
    static constexpr int segmentRadius = 6;
    static constexpr int segmentHeight = 30;  // at least
    static constexpr int segmentPadding = 12;
    static constexpr int segmentLockGap = 4;  // label to the lock
    static constexpr double segmentTextSize = 13;
    static constexpr int segmentLock = 12;
    static constexpr int audioRowHeight = 40;
    static constexpr int audioGap = 10;  // the label to the switch
    static constexpr double audioTextSize = 13.5;
};

struct ScreenSharePopoverMetrics {
    static constexpr int width = 272;
    static constexpr int gap = 4;              // from the anchor
    static constexpr int edgeRoom = 16;        // the card's height is the window's less this
    static constexpr int sideInset = 10;       // the rows' and texts' left and right room
    static constexpr double sectionSize = 11;  // a section's caps label
    static constexpr double sectionSpacing = 0.6;
    static constexpr int sectionTop = 8;
    static constexpr int sectionBottom = 4;
    static constexpr double hintSize = 12;
    static constexpr int hintTop = 4;
    static constexpr int hintBottom = 6;
    static constexpr int rowHeight = 36;  // a choice and the audio row, at least
    static constexpr int rowRadius = 6;
    static constexpr int rowGap = 8;  // between a row's parts
    static constexpr double rowTextSize = 14;
    static constexpr int lockIcon = 14;
    static constexpr int checkIcon = 16;
    static constexpr int audioIcon = 16;
    // The live source's head row.
    static constexpr int headTop = 8;  // and bottom
    static constexpr int headGap = 10;
    static constexpr int pictureWidth = 44;
    static constexpr int pictureHeight = 28;
    static constexpr int pictureRadius = 5;
    static constexpr int pictureIcon = 16;
    static constexpr int headLineGap = 2;
    static constexpr double headNameSize = 14;
    static constexpr int statusGap = 6;
    static constexpr int statusDot = 6;
    static constexpr double statusSize = 12;
    // The guest's limit plate.
    static constexpr int plateTop = 6;  // and bottom
    static constexpr int plateGap = 8;
    static constexpr int plateIcon = 14;
    static constexpr double plateTextSize = 12;
};

// The phone's share settings sheet (its card, also the desktop's fallback).
struct ScreenShareSheetMetrics {
    static constexpr int cardWidth = 316;
    static constexpr int sidePadding = 16;
    static constexpr int topPadding = 12;  // and bottom
    static constexpr int sectionGap = 14;
    static constexpr int headGap = 8;
    static constexpr int headIcon = 18;
    static constexpr double headSize = 15;
    static constexpr int sourceGap = 10;  // and the sound row's
    static constexpr int sourceBox = 36;
    static constexpr int sourceRadius = 8;
    static constexpr int sourceIcon = 18;
    static constexpr int sourceLineGap = 1;
    static constexpr double sourceLabelSize = 11;
    static constexpr double sourceNameSize = 14;
    static constexpr int changeHeight = 28;  // at least
    static constexpr int changeRadius = 8;
    static constexpr int changePadding = 10;
    static constexpr double changeTextSize = 12;
    static constexpr int groupGap = 6;  // a segment group's label to its box
    static constexpr double groupLabelSize = 12;
    static constexpr int groupRadius = 8;
    static constexpr int groupRim = 1;
    static constexpr int cellHeight = 30;  // at least
    static constexpr int cellRadius = 7;
    static constexpr double cellTextSize = 13;
    static constexpr int audioTextGap = 2;
    static constexpr double audioLabelSize = 14;
    static constexpr double hintSize = 12;
    static constexpr int stopHeight = 48;  // at least
    static constexpr int stopIcon = 14;
};

}  // namespace talemo::calls
