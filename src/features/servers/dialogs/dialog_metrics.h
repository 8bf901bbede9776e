#pragma once

// The measures of the servers' dialogs: the pieces they share (the error line, the switch rows, the
// settings captions), the confirmations, the notification settings and the channel creation dialog.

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

}  // namespace talemo::servers::dialogs
