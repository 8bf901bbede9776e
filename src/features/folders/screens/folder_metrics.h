#pragma once

// The measures of the folders screens: the folder editor (desktop modal and phone sheet), the chat picker,
// the folders section of the settings, the server folder sheet and the sheets' foot row. The tabs strip
// keeps its two forms in `DmFolderTabsMetrics`.

#include "shared/widgets/role_metrics.h"

namespace talemo::folders {

// The folder editor. Rows are 36 (action) and 40 (toggle) high on the desktop, 44 and 48 on the phone.
struct FolderEditorMetrics {
    static constexpr int desktopWidth = 520;
    // A section caption: 11, 600, in capitals 0.8 apart, 6 above and 4 below.
    static constexpr double caption = 11;
    static constexpr double captionLetterSpacing = 0.8;
    static constexpr int captionAbove = 6;
    static constexpr int captionBelow = 4;
    static constexpr int sectionGap = 12;  // above the included and the excluded sections
    static constexpr int deleteAbove = 8;  // above the phone editor's delete row
    static constexpr int rowsSpacing = 2;
    static constexpr int rowRadius = 8;
    static constexpr int rowSide = 10;
    static constexpr int rowSpacing = 10;
    static constexpr int phoneRowSpacing = 12;  // a phone toggle row's
    static constexpr int discRowLeft = 4;       // a phone toggle row with a disc, on the left
    static constexpr int rowIcon = 18;
    static constexpr double rowText = 14;
    static constexpr double phoneRowText = 15;
    static constexpr int actionRowHeight = 36;
    static constexpr int phoneActionRowHeight = 44;
    static constexpr int toggleRowHeight = 40;
    static constexpr int phoneToggleRowHeight = 48;
    // The phone toggle's disc: 32 with a 17 icon.
    static constexpr int disc = 32;
    static constexpr int discIcon = 17;
    // A chat of the included or excluded list: 40 high, a 28 avatar, the pinned mark (12 icon, 12 text, 4
    // apart) and the 28 remove button (radius 6, 14 icon).
    static constexpr int chatRowHeight = 40;
    static constexpr int chatRowLeft = 10;
    static constexpr int chatRowInset = 4;  // above, below and on the right
    static constexpr int chatRowSpacing = 10;
    static constexpr int chatAvatar = 28;
    static constexpr double chatName = 14;
    static constexpr int pinnedSpacing = 4;
    static constexpr int pinnedIcon = 12;
    static constexpr double pinnedText = 12;
    static constexpr int remove = 28;
    static constexpr int removeRadius = 6;
    static constexpr int removeIcon = 14;
    // The name row: the caption (12, 500) 6 above, the 40 emoji button (radius 8, an 18 emoji or icon) 8
    // from the name box.
    static constexpr int nameCaptionGap = 6;
    static constexpr double nameCaption = 12;
    static constexpr int nameSpacing = 8;
    static constexpr int emojiButton = 40;
    static constexpr int emojiButtonRadius = 8;
    static constexpr double emojiButtonText = 18;
    static constexpr int emojiButtonIcon = 18;
    // The emoji picker: a 316 wide menu 4 from the button, or a phone sheet (6 between its parts); eight
    // cells of 36 (radius 6, emoji 20) a row, 2 apart, 4 around them.
    // The desktop picker: the emoji panel, 380 square, in a menu that leaves the card's inset around it.
    static constexpr int emojiPanel = 380;
    static constexpr int emojiMenuWidth = 392;
    static constexpr int emojiMenuGap = 4;
    static constexpr int emojiSheetSpacing = 6;
    static constexpr int emojiGridPadding = 4;
    static constexpr int emojiGridSpacing = 2;
    static constexpr int emojiCell = 36;
    static constexpr int emojiCellRadius = 6;
    static constexpr double emojiCellText = 20;
    static constexpr int emojiColumns = 8;
    // The desktop editor: the body scrolls with 6 left for the bar, the foot 20 under it (count 12.5, 10
    // apart). The body is at most 640 high, less the window's 32 and the editor's own 173, never below 160.
    static constexpr int scrollBarRoom = 6;
    static constexpr int footAbove = 20;
    static constexpr int footSpacing = 10;
    static constexpr double countText = 12.5;
    static constexpr int bodyMostHeight = 640;
    static constexpr int bodyLeastHeight = 160;
    static constexpr int windowRoom = 32;
    static constexpr int chromeHeight = 173;
    static constexpr int fallbackWindowHeight = 800;
    // The phone sheet's title: 18, 500 on 1.55 lines.
    static constexpr double phoneTitle = 18;
    static constexpr double phoneTitleLineHeight = 1.55;
};

// The chat picker: rows of 44 (radius 8, a 30 avatar, the 20 check), 2 apart.
struct FolderPickerMetrics {
    static constexpr int desktopWidth = ui::ModalMetrics::width;
    static constexpr int rowsSpacing = 2;
    static constexpr double emptyText = 13.5;
    static constexpr int emptyTopBottom = 24;
    static constexpr int rowHeight = 44;
    static constexpr int rowRadius = 8;
    static constexpr int rowSide = 10;
    static constexpr int rowSpacing = 10;
    static constexpr int avatar = 30;
    static constexpr double name = 14;
    static constexpr int check = 20;
    static constexpr double fullOpacity = 0.45;  // a row that can no longer be picked
    // The desktop picker: the 36 search, 8 to the list (at most 360), the foot 20 under it.
    static constexpr int searchHeight = 36;
    static constexpr int listAbove = 8;
    static constexpr int listMostHeight = 360;
    static constexpr int footAbove = 20;
    static constexpr int footSpacing = 10;
    static constexpr double countText = 12.5;
    // The phone picker: the title (18, 500, 1.55) 12 above the 44 search; the foot's count (13.5) 14 from
    // the done button.
    static constexpr int phoneHeadSpacing = 12;
    static constexpr double phoneTitle = 18;
    static constexpr double phoneTitleLineHeight = 1.55;
    static constexpr int phoneSearchHeight = 44;
    static constexpr int phoneFootSpacing = 14;
    static constexpr double phoneCountText = 13.5;
};

// The folders section of the settings: a bordered card (radius 12) of 52 high rows, the add row under it.
struct FoldersSectionMetrics {
    static constexpr int spacing = 10;
    static constexpr double note = 13.5;
    static constexpr double title = 11.5;
    static constexpr double titleLetterSpacing = 0.8;
    static constexpr double count = 12;
    static constexpr int cardRadius = 12;
    static constexpr int cardBorder = 1;
    // A row: 4 in, the 28 wide handle with its 16 grip at (6, 18), then the pressable part (4 and 12 in, 6
    // above and below, 12 apart): the mark (an emoji of 18 in 22, or a 20 icon), the title (14, 500) 2 over
    // the summary (12.5) and a 14 caret. The line under a row starts at 44.
    static constexpr int rowHeight = 52;
    static constexpr int rowLeft = 4;
    static constexpr int handleWidth = 28;
    static constexpr int grip = 16;
    static constexpr int gripX = 6;
    static constexpr int gripY = 18;
    static constexpr int bodyLeft = 4;
    static constexpr int bodyRight = 12;
    static constexpr int bodyTopBottom = 6;
    static constexpr int bodySpacing = 12;
    static constexpr double emojiMark = 18;
    static constexpr int emojiMarkWidth = 22;
    static constexpr int iconMark = 20;
    static constexpr int textGap = 2;
    static constexpr double rowTitle = 14;
    static constexpr double rowSummary = 12.5;
    static constexpr int caret = 14;
    static constexpr int dividerStart = 44;
    // The add row: 36 high, radius 8, 10 in, the 18 plus 8 from its label (14, 500); the hint 12.5.
    static constexpr int addHeight = 36;
    static constexpr int addRadius = 8;
    static constexpr int addSide = 10;
    static constexpr int addSpacing = 8;
    static constexpr int addIcon = 18;
    static constexpr double addLabel = 14;
    static constexpr double hint = 12.5;
};

// The server folder sheet: the 44 mark (radius 12, the 22 folder at 11), the look editor 18 under the head
// and the actions 14 under it.
struct RailFolderSheetMetrics {
    static constexpr int mark = 44;
    static constexpr int markRadius = 12;
    static constexpr int markIcon = 22;
    static constexpr int markIconInset = 11;
    static constexpr int lookAbove = 18;
    static constexpr int actionsAbove = 14;
};

// The foot row of the phone sheets: cancel and the main button, 10 apart.
struct SheetFootMetrics {
    static constexpr int spacing = 10;
};

}  // namespace talemo::folders
