#pragma once

// The measures of the server rail: its column and cells, the tiles (servers, folders, direct chats, the
// glyph buttons), the marks beside them, the carry's insert line, the hover hint and the folder menu.

#include "shared/widgets/role_metrics.h"

namespace talemo::shell {

struct RailMetrics {
    static constexpr int width = 72;
    static constexpr int cellHeight = 48;
    static constexpr int gap = 8;    // between the rail's groups
    static constexpr int ends = 12;  // above the home coin and under the last button
    // A tile: 48, radius 16 (14 while open or emphasised); letters of a server without an icon at 19.
    static constexpr int tile = 48;
    static constexpr int tileRadius = 16;
    static constexpr int openRadius = 14;
    static constexpr int letters = 19;
    static constexpr int glyph = 23;  // the home coin's and the assistant's glyph
    static constexpr double mutedOpacity = 0.6;
    // The pill on the left edge: 4 wide, 8 high for unread, 36 for the open place; corners 3.
    static constexpr int pillWidth = 4;
    static constexpr int unreadPill = 8;
    static constexpr int selectedPill = 36;
    static constexpr double pillCorner = 3;
    // The marks reach 4 above, below and right of the tile: the count (18, figures 10.5, 5 in, a 2.5
    // ring) 3 higher than that, the 20 corner badge (a 2.5 ring, its glyph 10) in the bottom corner.
    static constexpr int markReach = 4;
    static constexpr int countLift = 3;
    static constexpr double countHeight = 18;
    static constexpr double countText = 10.5;
    static constexpr double countPadding = 5;
    static constexpr double countRing = 2.5;
    static constexpr int corner = 20;
    static constexpr double cornerRing = 2.5;
    static constexpr double cornerGlyph = 10;
    // A folder's preview: the first four servers 16 each (radius 5, letters 8), 4 apart, in a 2 × 2 grid.
    static constexpr int miniColumns = 2;
    static constexpr int minis = 4;
    static constexpr double mini = 16;
    static constexpr double miniGap = 4;
    static constexpr double miniRadius = 5;
    static constexpr double miniLetters = 8;
    // The drop ring: a 4 wide accent spread under a 2 wide spread of the ground.
    static constexpr double dropRing = 4;
    static constexpr double dropGap = 2;
    // An open folder: its head's 22 glyph at 13, the track 12 in.
    static constexpr double folderGlyph = 22;
    static constexpr double folderGlyphInset = 13;
    static constexpr int trackLeft = 12;
    // The direct chats: the first three unread, then "+N" (14, 600); the service's avatar radius 12.
    static constexpr int unreadChats = 3;
    static constexpr int moreText = 14;
    static constexpr int serviceRadius = 12;
    // The separator: 5 high with a 32 × 1 line 2 down; the add tile's dashes 3 on 2 and its 20 plus at 14.
    static constexpr int separatorHeight = 5;
    static constexpr int separatorLine = 32;
    static constexpr int separatorLineY = 2;
    static constexpr double addDash = 3;
    static constexpr double addDashGap = 2;
    static constexpr double addIcon = 20;
    static constexpr double addIconInset = 14;
    // The shade along the left edge (16 wide).
    static constexpr int shadeWidth = 16;
    // The carry: the insert line 40 × 2 at 16; the view scrolls 8 a step within 36 of its ends, 24 beside.
    static constexpr int insertLineWidth = 40;
    static constexpr int insertLineHeight = 2;
    static constexpr int insertLineLeft = 16;
    static constexpr int edgeBand = 36;
    static constexpr int edgeSideReach = 24;
    static constexpr int edgeStep = 8;
};

// The hover hint beside a folder: at most 280 wide, 8 from the window's edges; 10 and 6 in, radius 8.
struct RailHintMetrics {
    static constexpr int mostWidth = 280;
    static constexpr int windowMargin = 8;
    static constexpr int side = 10;
    static constexpr int topBottom = 6;
    static constexpr double title = 13.5;
    static constexpr double text = 12;
    static constexpr double radius = 8;
};

// The folder menu and its editor: swatches of 28 (the "none" icon 14), 8 apart; 16 above the colours.
struct RailFolderMenuMetrics {
    static constexpr int menuWidth = ui::MenuMetrics::width;
    static constexpr int editorWidth = ui::ModalMetrics::width;
    static constexpr int swatch = 28;
    static constexpr int swatchSpacing = 8;
    static constexpr int noneIcon = 14;
    static constexpr int coloursAbove = 16;
};

}  // namespace talemo::shell
