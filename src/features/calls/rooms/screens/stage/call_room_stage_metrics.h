#pragma once

// The measures of the call room's cards on the call screens: the card shown to the one person alone in the
// room and the cards of the people knocking.

namespace talemo::calls {

struct CallRoomAloneCardMetrics {
    static constexpr int width = 440;
    static constexpr int radius = 14;
    static constexpr int sidePadding = 24;
    static constexpr int topPadding = 24;
    static constexpr int bottomPadding = 20;
    static constexpr int glyph = 56;  // the speaker tile
    static constexpr int glyphRadius = 18;
    static constexpr int glyphIcon = 26;
    static constexpr int titleGap = 14;  // the glyph to the title, the switch row to the note
    static constexpr double titleSize = 17;
    static constexpr int bodyGap = 6;
    static constexpr double bodySize = 13.5;
    static constexpr int linkGap = 16;  // the body to the link row, the link row to the switch row
    static constexpr int linkButtonGap = 8;
    static constexpr int linkHeight = 40;
    static constexpr int linkHeightPhone = 48;
    static constexpr int linkTextMargin = 10;
    static constexpr int askGap = 12;  // the switch's texts to the switch
    static constexpr int askTextGap = 2;
    static constexpr double askLabelSize = 14;
    static constexpr int askLabelHeight = 18;  // at least
    static constexpr double askHintSize = 12.5;
    static constexpr int askHintHeight = 16;  // at least
    static constexpr double noteSize = 12;
};

struct CallRoomKnockMetrics {
    static constexpr int width = 340;
    static constexpr int radius = 12;
    static constexpr int sidePadding = 14;
    static constexpr int topPadding = 14;
    static constexpr int bottomPadding = 12;
    static constexpr int rowGap = 12;  // between two knocks
    static constexpr int lineGap = 8;  // the who line to the buttons
    static constexpr int avatarGap = 10;
    static constexpr int avatar = 40;
    static constexpr int textGap = 2;
    static constexpr double titleSize = 14;
    static constexpr double metaSize = 12.5;  // and the footer's dot
    static constexpr int chipGap = 6;         // a guest's chip to the origin
    static constexpr int buttonGap = 8;
    static constexpr int buttonIndent = 50;  // the desktop's buttons start under the texts
    static constexpr int footerGap = 4;
};

// The head row of the host's menu for a person: the avatar and the name, and the guest's marks.
struct CallRoomPersonMetrics {
    static constexpr int headLeft = 10;  // the head row's insets
    static constexpr int headTop = 8;
    static constexpr int headRight = 10;
    static constexpr int headBottom = 6;
    static constexpr int headGap = 8;  // avatar to name
    static constexpr int headAvatar = 32;
    static constexpr double headNameSize = 13.5;
    static constexpr double noAccountSize = 12;
};

}  // namespace talemo::calls
