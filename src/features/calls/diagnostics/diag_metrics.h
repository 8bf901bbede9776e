#pragma once

// The measures of the call diagnostics views: the desktop panel with its tiles, timeline and tables, the
// screen's header around it, the timeline chart, and the phone's dense body. Text sizes are in logical
// pixels; line heights are multiples of the size.

#include "shared/widgets/role_metrics.h"

namespace talemo::calls {

// The desktop panel and the screen that holds it.
struct DiagPanelMetrics {
    // The small capitals of the section captions and the tiles' labels.
    static constexpr double captionText = 10;
    static constexpr double captionLineHeight = 1.55;
    static constexpr double captionSpacing = 1.2;  // letter spacing
    // The tables' own captions sit in a tighter line, 6 above and below.
    static constexpr double tableCaptionLineHeight = 1.35;
    static constexpr int tableCaptionPadding = 6;
    static constexpr double lineHeight = 1.55;  // of the panel's other texts
    // The scrolled body: 32 at the sides, 24 above and below, its blocks 18 apart.
    static constexpr int paddingSide = 32;
    static constexpr int paddingTop = 24;
    static constexpr int paddingBottom = 24;
    static constexpr int spacing = 18;
    // The tiles: 10 apart, in four columns while the body is at least `wideBody` wide, else two.
    static constexpr int tileCount = 8;
    static constexpr int tileSpacing = 10;
    static constexpr int wideBody = 560;  // the panel's width less both sides
    static constexpr int wideColumns = 4;
    static constexpr int narrowColumns = 2;
    static constexpr int tilePaddingSide = 12;
    static constexpr int tilePaddingTop = 10;
    static constexpr int tilePaddingBottom = 10;
    static constexpr int tileLineGap = 2;
    static constexpr int tileRadius = 8;
    static constexpr double tileValueText = 20;
    static constexpr double tileSubText = 11.5;
    // The timeline's head: its caption and the copy and record buttons, 8 apart; the copy button shows its
    // icon alone below `compactHead`.
    static constexpr int headSpacing = 8;
    static constexpr int compactHead = 440;
    // The network and media tables: side by side 40 apart when wide, else stacked 18 apart.
    static constexpr int tablesSpacingWide = 40;
    static constexpr int tablesSpacingNarrow = 18;
    static constexpr int rowPadding = 7;  // above and below a table row
    static constexpr int rowSpacing = 12;
    static constexpr double rowText = 13.5;
    static constexpr int experimentsTop = 14;  // from the media table to the experiments
    // The codec choice: its line 6 above and below, the menu button and the menu.
    static constexpr int codecLinePadding = 6;
    static constexpr int codecRadius = 6;
    static constexpr int codecPaddingLeft = 10;
    static constexpr int codecPaddingRight = 8;
    static constexpr int codecPaddingTop = 4;
    static constexpr int codecPaddingBottom = 4;
    static constexpr int codecSpacing = 6;
    static constexpr double codecText = 13;
    static constexpr int codecCaret = 12;
    static constexpr int codecMenuWidth = 200;
    static constexpr double hintText = 11.5;
    static constexpr double idleText = 14;
    // The outlined buttons (copy, record): radius, icon to label.
    static constexpr int buttonRadius = 8;
    static constexpr int buttonSpacing = 8;
    static constexpr double buttonText = 12.5;
    static constexpr int copyHeight = 34;  // at least
    static constexpr int copyPadding = 12;
    static constexpr int copyIcon = 14;
    static constexpr int recordHeight = 30;  // at least
    static constexpr int recordPadding = 10;
    static constexpr int recordIcon = 12;
    // The screen's header bar: 48 high, 16 before and 8 after its row, the row's items 8 apart.
    static constexpr int headerHeight = ui::HeaderBarMetrics::height;
    static constexpr int headerLeft = 16;
    static constexpr int headerRight = 8;
    static constexpr int headerSpacing = 8;
    static constexpr double titleText = ui::HeaderBarMetrics::titleText;
    static constexpr double subtitleText = ui::HeaderBarMetrics::subtitleText;
    static constexpr int close = ui::HeaderBarMetrics::button;
    static constexpr int closeRadius = ui::HeaderBarMetrics::buttonRadius;
    static constexpr int closeIcon = ui::HeaderBarMetrics::buttonIcon;
};

// The timeline chart of the desktop panel.
struct DiagChartMetrics {
    static constexpr int height = 120;
    static constexpr int radius = 8;
    static constexpr double line = 1.5;  // the width of the series' strokes
    // Zero lies at 95 % of the height and the scale's maximum at 20 %; the grid's lines at those and between.
    static constexpr double zeroAt = 0.95;
    static constexpr double topAt = 0.2;
    // The grid's two lines between, a third of the band apart.
    static constexpr double upperAt = 0.45;
    static constexpr double lowerAt = 0.7;
    static constexpr double collectingText = 12;
    // The legend along the top: 10 from the left, 8 from the top, its entries 12 apart.
    static constexpr double legendText = 10.5;
    static constexpr double legendLineHeight = 1.55;
    static constexpr int legendLeft = 10;
    static constexpr int legendTop = 8;
    static constexpr int legendSpacing = 12;
};

// The phone's dense diagnostics body.
struct PhoneDiagMetrics {
    static constexpr int padding = 12;  // around the content
    // The value tiles, 132 wide and 8 apart in as many per line as fit.
    static constexpr int tileWidth = 132;
    static constexpr int tileSpacing = 8;
    static constexpr int tilePaddingSide = 10;
    static constexpr int tilePaddingTop = 8;
    static constexpr int tilePaddingBottom = 8;
    static constexpr int tileLineGap = 4;
    static constexpr int tileRadius = 8;
    static constexpr double tileLabelText = 11;
    static constexpr double tileValueText = 16;
    // The charts' sparklines.
    static constexpr int sparkHeight = 34;
    static constexpr double sparkLine = 1.6;
    static constexpr double chartLabelText = 11;
    static constexpr double chartValueText = 12;
    static constexpr int chartLabelGap = 2;  // from a chart's label line to its sparkline
    static constexpr int chartSpacing = 10;  // between charts
    // Sections: 16 before the timeline, 14 before the others, the caption 6 above its rows.
    static constexpr double captionText = 11;
    static constexpr double captionSpacing = 0.4;  // letter spacing
    static constexpr int timelineTop = 16;
    static constexpr int sectionTop = 14;
    static constexpr int captionGap = 6;
    static constexpr int collectingPadding = 8;  // above and below the collecting note
    // The table rows: the label column 150 wide, rows 3 above and below.
    static constexpr int rowPadding = 3;
    static constexpr int labelWidth = 150;
    static constexpr double rowText = 12;
    static constexpr double idleText = 13;
    // The codec chips, 6 apart, and the hint under them.
    static constexpr int chipSpacing = 6;
    static constexpr int chipRadius = 8;
    static constexpr int chipPaddingSide = 10;
    static constexpr int chipPaddingTop = 4;
    static constexpr int chipPaddingBottom = 4;
    static constexpr double chipText = 12;
    static constexpr int hintTop = 4;
    static constexpr double hintText = 11;
    // The small text buttons (record, copy the raw dump).
    static constexpr int buttonRadius = 6;
    static constexpr int buttonPaddingSide = 6;
    static constexpr int buttonPaddingTop = 4;
    static constexpr int buttonPaddingBottom = 4;
    static constexpr int buttonSpacing = 6;
    static constexpr int buttonIcon = 16;
    static constexpr double recordText = 12;
    static constexpr double copyText = 13;
};

}  // namespace talemo::calls
