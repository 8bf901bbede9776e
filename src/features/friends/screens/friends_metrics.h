#pragma once

// The measures of the friends screens: the friends view (desktop header, phone bar, add card, groups), its
// fields and rows, the now column, the direct-chat profile panel, the new-chat dialog and the notes-to-self
// forms.

#include "shared/widgets/role_metrics.h"

namespace talemo::friends {

// The search box and the tag field: a sunken box (radius 8) with a 1 px outline.
struct FriendsFieldMetrics {
    static constexpr int radius = 8;
    static constexpr int searchSide = 12;
    static constexpr int searchSpacing = 8;
    static constexpr int searchIcon = 15;
    static constexpr double searchText = 13.5;
    static constexpr int tagHeight = 44;
    static constexpr int tagSide = 14;
    static constexpr double tagText = 14;
};

// The person rows (requests, blocked) and the friend rows; on the phone a friend row is a rounded card.
struct FriendRowMetrics {
    static constexpr int avatarGap = 12;  // from the avatar to the name
    static constexpr int nameGap = 2;     // between the name and the second line
    static constexpr int height = 62;
    static constexpr int phoneHeight = 64;
    static constexpr int side = 8;
    static constexpr int phoneLeft = 10;
    static constexpr int topBottom = 10;
    static constexpr int spacing = 8;
    static constexpr int radius = 8;
    static constexpr int phoneRadius = 12;
    static constexpr int avatar = 40;
    static constexpr int phoneAvatar = 44;
    static constexpr double name = 14.5;
    static constexpr double phoneName = 15.5;
    static constexpr double line = 12.5;
    static constexpr double phoneLine = 13;
    static constexpr double dimmedOpacity = 0.55;
    static constexpr int actionIcon = 18;  // in a round action button
    static constexpr int actionsSpacing = 12;
    // The phone "more" button: 40, radius 10, the 20 dots.
    static constexpr int phoneMore = 40;
    static constexpr int phoneMoreRadius = 10;
    static constexpr int phoneMoreIcon = 20;
    static constexpr int dividerInset = 8;  // the desktop divider, left and right
};

// The friends view.
struct FriendsViewMetrics {
    // The desktop header: 48 high, 20 in, the 20 icon 8 from the title (15.5, 500, 1.55), the tabs 18 on.
    static constexpr int headerHeight = ui::HeaderBarMetrics::height;
    static constexpr int headerSide = 20;
    static constexpr int headerIcon = 20;
    static constexpr int titleGap = 8;
    static constexpr int tabsGap = 18;
    static constexpr double title = ui::HeaderBarMetrics::titleText;
    static constexpr double titleLineHeight = 1.55;
    // The desktop tabs: 30 high, radius 6, 8 apart, 12 in (8 when tight, then 4 apart); labels 13.5.
    static constexpr int tabHeight = 30;
    static constexpr int tabRadius = 6;
    static constexpr int tabsSpacing = 8;
    static constexpr int tabPadding = 12;
    static constexpr int tightTabPadding = 8;
    static constexpr int tightTabsSpacing = 4;
    static constexpr int tabSpacing = 6;  // between a tab's label and badge
    static constexpr double tabText = 13.5;
    // The add button: 32 high, radius 8, 12 in on the left and 14 on the right (8 when compact), the 17
    // icon 7 from its label (13.5, 500); 8 before it.
    static constexpr int addGap = 8;
    static constexpr int addHeight = 32;
    static constexpr int addRadius = 8;
    static constexpr int addLeft = 12;
    static constexpr int addRight = 14;
    static constexpr int compactAddSide = 8;
    static constexpr int addSpacing = 7;
    static constexpr int addIcon = 17;
    static constexpr double addText = 13.5;
    // What the header needs beyond its measured texts: the pending badge (24, 7 more a digit after the
    // first), the icon with the title (46) or alone (32), the compact button (34) or the label's room (51).
    static constexpr int badgeRoom = 24;
    static constexpr int badgeDigitRoom = 7;
    static constexpr int titleHeadRoom = 46;
    static constexpr int iconHeadRoom = 32;
    static constexpr int compactAddWidth = 34;
    static constexpr int addLabelRoom = 51;
    // The phone bar: 56 high, 8 in; tab pills 36 high (radius 18, 14 in, 6 apart; labels 14.5, counts 13)
    // in a 40 high strip; the round 40 add button with its 21 icon.
    static constexpr int phoneBarHeight = 56;
    static constexpr int phoneBarSide = 8;
    static constexpr int phoneBarSpacing = 8;
    static constexpr int phoneTabsSpacing = 6;
    static constexpr int phoneTabHeight = 36;
    static constexpr int phoneTabRadius = 18;
    static constexpr int phoneTabPadding = 14;
    static constexpr int phoneTabSpacing = 6;
    static constexpr double phoneTabText = 14.5;
    static constexpr double phoneTabCount = 13;
    static constexpr int phoneStripHeight = 40;
    static constexpr int phoneAdd = 40;
    static constexpr int phoneAddRadius = 20;
    static constexpr int phoneAddIcon = 21;
    // The content: 32 in (8 on the phone); the search (38, 42 on the phone) 16 (8) under the header.
    static constexpr int inset = 32;
    static constexpr int phoneInset = 8;
    static constexpr int searchTop = 16;
    static constexpr int phoneSearchTop = 8;
    static constexpr int searchBottom = 8;
    static constexpr int searchHeight = 38;
    static constexpr int phoneSearchHeight = 42;
    static constexpr int contentTop = 8;
    static constexpr int contentBottom = 24;
    // The add card: its caps title (12, 600, 0.6), the own tag (13, in a chip of radius 6, 6 and 3 in), the
    // field and its button 10 apart, the hint 12.5.
    static constexpr int cardTop = 8;
    static constexpr int cardBottom = 20;
    static constexpr int cardSpacing = 10;
    static constexpr double cardTitle = 12;
    static constexpr double cardTitleLetterSpacing = 0.6;
    static constexpr int tagRowSpacing = 6;
    static constexpr double tagText = 13;
    static constexpr int tagChipRadius = 6;
    static constexpr int tagChipSide = 6;
    static constexpr int tagChipTopBottom = 3;
    static constexpr int fieldSpacing = 10;
    static constexpr double hint = 12.5;
    // The list: the empty line (14) after a gap of 32 and 32 more inside its box; a group's caps header
    // (11, 600, 0.8) 8 under the group before it (28 after the first) and 8 above its rows.
    static constexpr int emptyGap = 32;
    static constexpr int emptyTop = 32;
    static constexpr double emptyText = 14;
    static constexpr int groupAbove = 8;
    static constexpr int secondGroupAbove = 20;  // more above every group after the first
    static constexpr int groupBelow = 8;
    static constexpr double groupText = 11;
    static constexpr double groupLetterSpacing = 0.8;
};

// The "active now" column: 16 in (18 on top), cards (radius 10) 8 apart.
struct FriendsNowMetrics {
    static constexpr int side = 16;
    static constexpr int top = 18;
    static constexpr int spacing = 12;
    static constexpr double title = 15;
    static constexpr double emptyText = 13;
    static constexpr int cardsSpacing = 8;
    static constexpr int cardRadius = 10;
    static constexpr int cardSide = 10;
    static constexpr int cardTopBottom = 9;
    static constexpr int cardSpacing = 10;
    // Up to two faces of 34, the second 18 to the right.
    static constexpr int facesShown = 2;
    static constexpr int face = 34;
    static constexpr int faceStep = 18;
    static constexpr int textGap = 2;
    static constexpr double names = 13.5;
    static constexpr int channelSpacing = 4;
    static constexpr int speaker = 13;
    static constexpr double channelText = 12;
};

// The direct-chat profile panel: 20 in (24 above and below), sections under one-unit dividers.
struct DmProfilePanelMetrics {
    static constexpr int side = 20;
    static constexpr int topBottom = 24;
    static constexpr int spacing = 10;
    static constexpr int dividerHeight = 17;  // the line in the middle of it
    static constexpr int dividerY = 8;
    static constexpr int sectionLabelBelow = 6;
    static constexpr int sectionLabelSpacing = 6;
    static constexpr double sectionLabel = 11;
    static constexpr double sectionLabelLetterSpacing = 0.8;
    static constexpr int linksIndent = 4;
    static constexpr int avatar = 88;
    static constexpr double name = 19;
    static constexpr double tag = 13;
    static constexpr double status = 13;
    // The actions: round 40 buttons with a label (11.5, two lines) under them, 60 wide, 6 apart: four fit
    // the 260 inside the panel.
    static constexpr int actionsAbove = 6;  // more than the column's spacing
    static constexpr int actionsSpacing = 6;
    static constexpr int actionLabelGap = 6;
    static constexpr int actionButton = 40;
    static constexpr double actionLabel = 11.5;
    static constexpr int actionWidth = 60;
    static constexpr double dimmedLabelOpacity = 0.45;
    // A mutual server: radius 8, 6 in, its 32 icon (radius 10) 10 from the name (13.5, 500) over the count
    // (12).
    static constexpr int serverRadius = 8;
    static constexpr int serverPadding = 6;
    static constexpr int serverSpacing = 10;
    static constexpr int serverIcon = 32;
    static constexpr int serverIconRadius = 10;
    static constexpr int serverNameGap = 1;
    static constexpr double serverName = 13.5;
    static constexpr double serverMembers = 12;
    // The shared media: tiles of 84 (radius 8, a 22 glyph until the picture comes), three a row, 4 apart.
    static constexpr int mediaTile = 84;
    static constexpr int mediaTileRadius = 8;
    static constexpr int mediaGlyph = 22;
    static constexpr int mediaColumns = 3;
    static constexpr int mediaSpacing = 4;
};

// The new-chat dialog: the desktop modal (440) and the phone sheet.
struct NewDmDialogMetrics {
    static constexpr int width = ui::ModalMetrics::width;
    static constexpr int spacing = 14;
    static constexpr int searchHeight = 42;
    static constexpr int listMostHeight = 376;
    static constexpr int rowsSpacing = 2;
    static constexpr double emptyText = 13.5;
    static constexpr int emptyTopBottom = 16;
    // A desktop row: 52 high, radius 8, 8 in (10 on the right), the 36 avatar 12 from the name (14, 500)
    // over the status (12.5), a 14 caret.
    static constexpr int rowHeight = 52;
    static constexpr int rowRadius = 8;
    static constexpr int rowSide = 8;
    static constexpr int rowRight = 10;
    static constexpr int rowSpacing = 12;
    static constexpr int avatar = 36;
    static constexpr int nameGap = 2;
    static constexpr double name = 14;
    static constexpr double status = 12.5;
    static constexpr int caret = 14;
    // The phone sheet: the title (18, 600) 12 above the 44 search; rows of 60 (radius 12, 10 in on the
    // left and 12 on the right, 8 above and below), a 40 avatar, the name 15.5 over the tag 13, a 19 send
    // mark.
    static constexpr int phoneBottom = 4;
    static constexpr int phoneSpacing = 12;
    static constexpr double phoneTitle = 18;
    static constexpr int phoneSearchHeight = 44;
    static constexpr double phoneError = 13;
    static constexpr double phoneEmptyText = 14;
    static constexpr int phoneEmptyTopBottom = 24;
    static constexpr int phoneRowHeight = 60;
    static constexpr int phoneRowRadius = 12;
    static constexpr int phoneRowLeft = 10;
    static constexpr int phoneRowRight = 12;
    static constexpr int phoneRowTopBottom = 8;
    static constexpr int phoneAvatar = 40;
    static constexpr double phoneName = 15.5;
    static constexpr double phoneTag = 13;
    static constexpr int phoneSend = 19;
};

// The notes-to-self forms: the name form (modal or sheet) 18 apart, the delete confirmation, the row menu.
struct SelfChatFormMetrics {
    static constexpr int spacing = 18;
    static constexpr int sheetPicture = 44;
    static constexpr int sheetButtonsRoom = 36;  // the sheet's insets around its button pair
    static constexpr int modalWidth = ui::ModalMetrics::width;
    static constexpr int menuWidth = ui::MenuMetrics::width;
};

}  // namespace talemo::friends
