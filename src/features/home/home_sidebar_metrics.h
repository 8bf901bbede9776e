#pragma once

// The measures of the home sidebar around its chat rows (those are `HomeRowMetrics`): the search field,
// the lists, the section labels, the empty folder, the "now" block, the welcome header of a direct chat
// and the row menus.

#include "shared/widgets/role_metrics.h"

namespace talemo::home {

struct HomeSidebarMetrics {
    // The search field: 36 high, radius 8, 10 in, the 15 icon 8 from the text (13.5) and the keys (11).
    static constexpr int searchHeight = 36;
    static constexpr int searchRadius = 8;
    static constexpr int searchSide = 10;
    static constexpr int searchSpacing = 8;
    static constexpr int searchIcon = 15;
    static constexpr double searchText = 13.5;
    static constexpr double searchKeys = 11;
    static constexpr int searchRowSide = 8;  // around the field, left and right
    static constexpr int searchRowBottom = 8;
    // The header's buttons (20 icons) and the header's foot.
    static constexpr int headerIcon = 20;
    static constexpr int headerBottom = 8;
    // The lists: 8 in, 6 at the foot, rows 2 apart; the painted list's first estimate of a row.
    static constexpr int listSide = 8;
    static constexpr int listBottom = 6;
    static constexpr int rowGap = 2;
    static constexpr int estimatedRowHeight = 64;
    // A section label of the list: 10, 600 on 1.55 lines, capitals 1.4 apart, 12 in, 10 above, 4 below.
    static constexpr double sectionLabel = 10;
    static constexpr double sectionLabelLineHeight = 1.55;
    static constexpr double sectionLabelLetterSpacing = 1.4;
    static constexpr int sectionLabelSide = 12;
    static constexpr int sectionLabelTop = 10;
    static constexpr int sectionLabelBottom = 4;
    // An empty folder: the 40 icon, 12 to its text (15), 16 to the edit button.
    static constexpr int emptyIcon = 40;
    static constexpr int emptyTextAbove = 12;
    static constexpr double emptyText = 15;
    static constexpr int emptyButtonAbove = 16;
    // The voice line of the sidebar is wide from 280.
    static constexpr int voiceWideFrom = 280;
};

// The "now" block: who of the friends talks where, above the chats.
struct NowBlockMetrics {
    static constexpr int side = 12;
    static constexpr int top = 2;
    static constexpr int bottom = 8;
    static constexpr int headingSpacing = 8;
    static constexpr double title = 10;
    static constexpr double titleLetterSpacing = 1.4;
    static constexpr double subtitle = 11;
    static constexpr int cardAbove = 6;
    static constexpr int chatsLabelAbove = 14;
    static constexpr int chatsLabelHeight = 15;
    // A card: 10 in, 9 above and below; up to two 34 faces 18 apart; names 13.5 over the channel 12; the
    // join button 30 high (text 12.5, 11 in).
    static constexpr int cardSide = 10;
    static constexpr int cardTopBottom = 9;
    static constexpr int cardSpacing = 10;
    static constexpr int facesShown = 2;
    static constexpr int face = 34;
    static constexpr int faceStep = 18;
    static constexpr int textGap = 2;
    static constexpr double names = 13.5;
    static constexpr double channel = 12;
    static constexpr int joinHeight = 30;
    static constexpr double joinText = 12.5;
    static constexpr int joinSide = 11;
};

// The welcome header of a direct chat: the 72 avatar (a 36 logo for the service), 10 to the name (17,
// 500), 4 to the subtitle (13).
struct DmWelcomeMetrics {
    static constexpr int side = 16;
    static constexpr int top = 24;
    static constexpr int bottom = 16;
    static constexpr int avatar = 72;
    static constexpr int serviceIcon = 36;
    static constexpr int nameAbove = 10;
    static constexpr double name = 17;
    static constexpr int subtitleAbove = 4;
    static constexpr double subtitle = 13;
};

// The row menus of the home sidebar.
struct HomeMenuMetrics {
    static constexpr int width = ui::MenuMetrics::width;
    static constexpr int muteWidth = 260;
    static constexpr double muteHeader = 14;
    static constexpr int muteHeaderSide = 10;
    static constexpr int muteHeaderTopBottom = 6;
    static constexpr int deleteDialogSpacing = 12;
    static constexpr double deleteTitle = 17;
    static constexpr double folderEmoji = 14;
    static constexpr int folderEmojiWidth = 16;
};

}  // namespace talemo::home
