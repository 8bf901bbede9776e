#pragma once

// The measures of the servers' dialogs: the pieces they share (the error line, the switch rows, the
// settings captions), the confirmations, the notification settings and the channel creation dialog.

#include "shared/widgets/role_metrics.h"

namespace talemo::servers::dialogs {

struct ServerDialogMetrics {
    // The error line under a form: 10 below what is above it.
    static constexpr int errorTop = 10;

    // A switch row: 12 above and below (10 above and 18 in when nested), 16 from its texts to the switch;
    // the title 14.5 (500) 2 over the hint 12.5 on 1.45 lines; a nested row's guide 2 wide, 4 in.
    static constexpr int switchPadding = 12;
    static constexpr int nestedSwitchTop = 10;
    static constexpr int nestedSwitchIndent = 18;
    static constexpr int switchSpacing = 16;
    static constexpr int titleHintGap = 2;    // also the type cards'
    static constexpr double rowTitle = 14.5;  // also the type cards'
    static constexpr double switchHint = 12.5;
    static constexpr double switchHintLineHeight = 1.45;
    static constexpr double nestedGuideLeft = 4;
    static constexpr double nestedGuideWidth = 2;

    // A settings caption: capitals 11 (600, spaced 1.1), 4 below what is above.
    static constexpr double captionText = 11;
    static constexpr double captionSpacing = 1.1;
    static constexpr int captionTop = 4;

    // The confirmations: the input's hint 12 and 6 under the input; the subject 14 (500) on 1.5 lines;
    // the body 14 (300) on 1.55 lines, 10 under the title.
    static constexpr int inputHintGap = 6;
    static constexpr double inputHint = 12;
    static constexpr double subjectText = 14;
    static constexpr double subjectLineHeight = 1.5;
    static constexpr double bodyText = 14;
    static constexpr double bodyLineHeight = 1.55;
    static constexpr int bodyGap = 10;

    // The join and create choice: its two cards 16 apart.
    static constexpr int entryCardSpacing = 16;

    // The notification settings: the cards 10 apart, 18 above the switches; the error 12.5 on 1.55 lines,
    // 8 below what is above.
    static constexpr int notifyCardSpacing = 10;
    static constexpr int notifySwitchesGap = 18;
    static constexpr double notifyError = 12.5;
    static constexpr double notifyErrorLineHeight = 1.55;
    static constexpr int notifyErrorTop = 8;

    // The channel creation's type cards: at least 58 high, corners of 8, 12 by 10 in, 12 apart; the icon
    // (18) in a 34 box; the hint 12.5; 18 before the radio mark; the cards 8 apart and 8 above the name.
    static constexpr int typeCardHeight = 58;
    static constexpr int typeCardRadius = 8;
    static constexpr int typeCardSide = 12;
    static constexpr int typeCardTopBottom = 10;
    static constexpr int typeCardSpacing = 12;
    static constexpr int typeIconBox = 34;
    static constexpr int typeIcon = 18;
    static constexpr double typeHint = 12.5;
    static constexpr int typeRadioGap = 18;
    static constexpr int typeCardGap = 8;
    static constexpr int roomsGap = 18;  // between the name and the rooms choice
    // The emoji button at the end of the channel name: 32 across, corners of 6, an icon of 18, 5 from the
    // right.
    static constexpr int emojiButton = 32;
    static constexpr int emojiButtonRadius = 6;
    static constexpr int emojiButtonRight = 5;
    static constexpr int emojiIcon = 18;
};

// The channel settings.
struct ChannelSettingsMetrics {
    // The sections 18 apart (the topic keeps its 18 below it); the access caption 8 above its switch, the
    // access lists 12 under the private switch.
    static constexpr int sectionGap = 18;
    static constexpr int accessCaptionGap = 8;
    static constexpr int accessListsTop = 12;
    // The topic grows to four lines of 22 (and 4 more), then scrolls.
    static constexpr int topicLines = 4;
    static constexpr int topicLineHeight = 22;
    static constexpr int topicPadding = 4;
    // The reactions: caption, cards and grid 6 apart, the grid's cells 4 apart; the pick-empty text 12.5.
    static constexpr int reactionsSpacing = 6;
    static constexpr int gridTop = 6;
    static constexpr int gridSpacing = 4;
    static constexpr double pickEmptyText = 12.5;
    // The reaction cells: 36 across, corners of 8; the glyph 22 (a custom one 26); the dashed add cell's
    // plus 16, its dashes 4 on 3; the remove mark 12 (an x of 10), 2 in from the top right corner.
    static constexpr int cell = 36;
    static constexpr int cellRadius = 8;
    static constexpr double glyph = 22;
    static constexpr double customGlyph = 26;
    static constexpr int addIcon = 16;
    static constexpr double dash = 4;
    static constexpr double dashGap = 3;
    static constexpr int removeMark = 12;
    static constexpr int removeIcon = 10;
    static constexpr int removeInset = 2;
    // The voice section: its rows 8 apart.
    static constexpr int voiceSpacing = 8;
};

// The channel access lists and their pickers.
struct AccessPickerMetrics {
    // A role's dot: 10 across, centred in a 20 box.
    static constexpr int roleDotBox = 20;
    static constexpr double roleDot = 10;
    static constexpr double roleDotInset = 5;
    // A granted row: at least 36 high, 10 between its pieces, the name 14; its remove button 28 across,
    // corners of 6, an x of 14.
    static constexpr int rowHeight = 36;
    static constexpr int rowSpacing = 10;
    static constexpr double nameText = 14;
    static constexpr int removeButton = 28;
    static constexpr int removeRadius = 6;
    static constexpr int removeIcon = 14;
    // The add field: 42 high (48 in the phone shell), corners of 8, 12 in, 8 between the plus (14), the
    // label (14) and the caret (14).
    static constexpr int addHeight = 42;
    static constexpr int phoneAddHeight = 48;
    static constexpr int addRadius = 8;
    static constexpr int addSide = 12;
    static constexpr int addSpacing = 8;
    static constexpr int addIcon = 14;
    // The member search: 6 below what is above, 4 between input and results, the results 2 apart, each at
    // least 36 high (44 in the phone shell), corners of 8 and 8 in; "nobody" 12.5.
    static constexpr int searchTop = 6;
    static constexpr int searchSpacing = 4;
    static constexpr int resultSpacing = 2;
    static constexpr int resultHeight = 36;
    static constexpr int phoneResultHeight = 44;
    static constexpr int resultRadius = 8;
    static constexpr int resultSide = 8;
    static constexpr double hintText = 12.5;  // "nobody", and the section's empty text
    // The section: its title 14.5 (500), the roles and the members 12 apart.
    static constexpr double titleText = 14.5;
    static constexpr int listGap = 12;
};

// The rights block: the targets with their counts, the right rows and their three-way switches.
struct RightsBlockMetrics {
    // The block: the hint (12.5 on 1.45 lines) 4 under the caption, the targets 8 under it and 2 apart,
    // the add field 6 under them.
    static constexpr int hintGap = 4;
    static constexpr double hintText = 12.5;
    static constexpr double hintLineHeight = 1.45;
    static constexpr int targetsGap = 8;
    static constexpr int targetSpacing = 2;
    static constexpr int addGap = 6;
    // A target's header: at least 36 high (44 in the phone shell), corners of 8, 8 in; the name (14) 10
    // from the avatar and from the counts (each 10 in: an icon of 12, 3 from its figure of 12.5) and the
    // caret (14).
    static constexpr int headerHeight = 36;
    static constexpr int phoneHeaderHeight = 44;
    static constexpr int headerRadius = 8;
    static constexpr int headerSide = 8;
    static constexpr int headerSpacing = 10;
    static constexpr double nameText = 14;
    static constexpr int countInset = 10;
    static constexpr int countSpacing = 3;
    static constexpr int countIcon = 12;
    static constexpr double countText = 12.5;
    static constexpr int caret = 14;
    // A right's row: at least 40 high (48 in the phone shell), 4 above and below, 12 from its texts (the
    // label 14, 2 over its hint of 12.5 on 1.4 lines) to the switch.
    static constexpr int rowHeight = 40;
    static constexpr int phoneRowHeight = 48;
    static constexpr int rowPadding = 4;
    static constexpr int rowSpacing = 12;
    static constexpr int labelHintGap = 2;
    static constexpr double labelText = 14;
    static constexpr double rowHint = 12.5;
    static constexpr double rowHintLineHeight = 1.4;
    // The three-way switch: corners of 8, 2 in; its cells 32 × 28 (44 × 40 in the phone shell), corners of
    // 6, an icon of 14.
    static constexpr int switchRadius = 8;
    static constexpr int switchPadding = 2;
    static constexpr int cellWidth = 32;
    static constexpr int cellHeight = 28;
    static constexpr int phoneCellWidth = 44;
    static constexpr int phoneCellHeight = 40;
    static constexpr int cellRadius = 6;
    static constexpr int cellIcon = 14;
    // A target's open body: 10 in, 4 above, 8 below, 12 from its guide line (2 wide); the rows 2 apart; the
    // notes and captions 12.5 and 12; the preset chips 6 apart, corners of 6, 8 by 4 in; the clear button
    // corners of 6, 6 by 4 in.
    static constexpr int bodyLeft = 10;
    static constexpr int bodyTop = 4;
    static constexpr int bodyBottom = 8;
    static constexpr int bodySpacing = 12;
    static constexpr int guideWidth = 2;
    static constexpr int bodyRowSpacing = 2;
    static constexpr double noteText = 12.5;
    static constexpr double groupCaption = 12;
    static constexpr int chipSpacing = 6;
    static constexpr int chipRadius = 6;
    static constexpr int chipSide = 8;
    static constexpr int chipTopBottom = 4;
    static constexpr int clearRadius = 6;
    static constexpr int clearSide = 6;
    static constexpr int clearTopBottom = 4;
};

// The avatar crop: the stage's corners of 14 and its decoding ring (22 across, 2 wide); the hint (12) 12
// under the stage and 6 over the zoom slider; the error 4 under the slider; the dialog 440 wide.
struct AvatarCropModalMetrics {
    static constexpr int stageRadius = 14;
    static constexpr double ring = 22;
    static constexpr double ringWidth = 2;
    static constexpr int hintGap = 12;
    static constexpr double hintText = 12;
    static constexpr int sliderGap = 6;
    static constexpr int errorTop = 4;
    static constexpr int width = ui::ModalMetrics::width;
};

// The server icon slot of the create dialog: 80 across, corners of 24, a dashed border (3 on 2) while
// empty; the camera (22) over the label (11), 4 apart and 4 in.
struct ServerIconSlotMetrics {
    static constexpr int size = 80;
    static constexpr int radius = 24;
    static constexpr double dash = 3;
    static constexpr double dashGap = 2;
    static constexpr int side = 4;
    static constexpr int spacing = 4;
    static constexpr int camera = 22;
    static constexpr double labelText = 11;
};

}  // namespace talemo::servers::dialogs
