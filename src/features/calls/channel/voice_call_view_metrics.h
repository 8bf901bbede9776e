#pragma once

// The measures of the voice channel view around its tiles: the invite cell, the strip's chevron, the empty
// channel's panel, the join bar, the call room's alone card area, the hold-to-talk bar and the knock cards.
// (The grid's, strip's and stage's geometry is in call_tiles_model.h.)

namespace talemo::calls {

struct VoiceCallViewMetrics {
    // The invite cell at the end of the grid.
    static constexpr int inviteRadius = 14;
    static constexpr int inviteIcon = 30;
    static constexpr int inviteIconRise = 24;  // the icon's top above the cell's centre
    static constexpr int inviteTextGap = 10;   // icon to text
    static constexpr int inviteTextHeight = 20;
    static constexpr double inviteTextSize = 14;
    // The strip's chevron at the stage's bottom.
    static constexpr int chevron = 28;
    static constexpr int chevronCaret = 14;
    static constexpr int chevronBottom = 12;  // above the stage's bottom edge
    // The empty channel.
    static constexpr int emptyIcon = 48;
    static constexpr int emptyGap = 12;
    static constexpr double emptyTextSize = 14;
    // The other pieces.
    static constexpr int aloneInset = 16;  // around the call room's alone card
    static constexpr int joinBarTop = 10;
    static constexpr int joinBarBottom = 20;
    static constexpr int pttSide = 22;  // the hold-to-talk bar's margins
    static constexpr int pttTop = 8;
    static constexpr int pttBottom = 6;
    static constexpr int knocksInset = 16;  // the knock cards from the call area's top and right
};

}  // namespace talemo::calls
