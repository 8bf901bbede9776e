#pragma once

// The measures of the account views: the phone accounts group and sheet, the desktop switcher popover, the
// own profile card and the profile editor. The account rows' two layouts are `AccountRowLook`.

#include "shared/widgets/role_metrics.h"

namespace talemo::accounts {

// The phone group: the caps title (10, 600, letters 1.4 apart) 8 above a bordered card (radius 8).
struct AccountsGroupMetrics {
    static constexpr int titleGap = 8;
    static constexpr double title = 10;
    static constexpr double titleLetterSpacing = 1.4;
    static constexpr int titleSide = 4;
    static constexpr int radius = 8;
    static constexpr int border = 1;
    static constexpr int sheetWidth = 320;
    static constexpr int phoneSheetSide = 12;     // around the group in the phone sheet
    static constexpr int phoneDividerStart = 62;  // the line between phone rows starts under the names
};

// The desktop popover: a 280 wide card (radius 12) 8 under its anchor, the caps title (11, 600, 0.6).
struct AccountsPopoverMetrics {
    static constexpr int width = 280;
    static constexpr int anchorGap = 8;
    static constexpr int radius = 12;
    static constexpr int side = 14;
    static constexpr int top = 12;
    static constexpr int bottom = 10;
    static constexpr int spacing = 6;
    static constexpr double title = 11;
    static constexpr double titleLetterSpacing = 0.6;
    static constexpr int rowMenuWidth = ui::MenuMetrics::width;
    static constexpr int switchConfirmWidth = ui::ModalMetrics::width;
};

// The own profile card: 300 wide (radius 14), 8 from the window's edges and 4 above its anchor; a 64 high
// banner, the 68 avatar, the names (17 and 12.5) and the status chips.
struct OwnProfileCardMetrics {
    static constexpr int width = ui::PersonCardMetrics::width;
    static constexpr int radius = ui::FloatingCardMetrics::radius;
    static constexpr int windowMargin = ui::FloatingCardMetrics::windowEdge;
    static constexpr int anchorGap = 4;
    static constexpr int bannerHeight = ui::PersonCardMetrics::banner;
    static constexpr int avatar = ui::PersonCardMetrics::avatar;
    static constexpr int avatarDot = ui::PersonCardMetrics::avatarDot;
    static constexpr int avatarDotBorder = ui::PersonCardMetrics::avatarDotBorder;
    // Inside the card, left and right (under the banner).
    static constexpr int side = ui::PersonCardMetrics::side;
    static constexpr int bottom = 14;                                         // under the card's content
    static constexpr int headSpacing = ui::PersonCardMetrics::avatarToNames;  // from the avatar to the names
    static constexpr int nameGap = ui::PersonCardMetrics::namesGap;
    static constexpr double name = ui::PersonCardMetrics::nameText;
    static constexpr double tag = ui::PersonCardMetrics::tagText;
    static constexpr int namesBelow = 8;
    static constexpr int sectionGap = ui::PersonCardMetrics::sectionGap;  // above each section
    // From a section's title to its content.
    static constexpr int titleGap = ui::PersonCardMetrics::titleGap;
    static constexpr int chipSpacing = 6;
    static constexpr double sectionTitle = ui::CapsHeadingMetrics::text;
    static constexpr double sectionTitleLetterSpacing = ui::CapsHeadingMetrics::letterSpacing;
    // A status chip: radius 8, 5 above and below, 10 in (24 on the left with its dot of radius 4 at 13).
    static constexpr int chipRadius = 8;
    static constexpr int chipInnerRadius = 7;
    static constexpr int chipSide = 10;
    static constexpr int chipDotSide = 24;
    static constexpr int chipTopBottom = 5;
    static constexpr double chipText = 12.5;
    static constexpr int chipDotX = 13;
    static constexpr int chipDotRadius = 4;
};

// The profile editor: the about field, the links list with its rows and the footer.
struct ProfileEditorMetrics {
    static constexpr int width = 600;
    // A link row: 50 high (its box inset 4 above and below, radius 8), its field 32 (40 on touch).
    static constexpr int linkRowHeight = 50;
    static constexpr int linkField = 32;
    static constexpr int touchLinkField = 40;
    static constexpr int linkBoxInset = 4;
    static constexpr int linkBoxRadius = 8;
    static constexpr int linkLeft = 4;
    static constexpr int linkRight = 7;
    static constexpr int linkHandle = 16;
    static constexpr int linkHandleGap = 6;
    static constexpr int linkLabelWidth = 112;
    static constexpr int linkLabelSpacing = 8;
    static constexpr int linkMark = 18;
    static constexpr double linkLabel = 13;
    static constexpr double linkLabelLineHeight = 1.55;
    static constexpr int linkFieldGap = 8;
    static constexpr double linkText = 14;
    static constexpr int linkRemoveGap = 10;
    static constexpr int linkRemove = 30;
    static constexpr int linkRemoveRadius = 6;
    static constexpr int linkRemoveIcon = 14;
    static constexpr double changeText = 12.5;
    static constexpr double changeLineHeight = 1.55;
    static constexpr int changeLinkRadius = 4;
    static constexpr int serviceMenuWidth = 220;
    // The about field: at least 2 lines (88 high) of 14.
    static constexpr int aboutMinLines = 2;
    static constexpr double aboutText = 14;
    static constexpr int aboutMinHeight = 88;
    static constexpr int aboutLinePadding = 4;
    static constexpr int hintAbove = 6;
    static constexpr double hint = 12;
    static constexpr double hintLineHeight = 1.55;
    static constexpr int linksAbove = 14;
    static constexpr int listBelow = 10;  // from the links list to the add button
    static constexpr int addIcon = 15;
    // Under the list: the add button, then who sees the links 16 on (8 under it on touch), then the
    // trailing buttons 12 on.
    static constexpr int seenGap = 16;
    static constexpr int touchSeenAbove = 8;
    static constexpr int trailingGap = 12;
    static constexpr int saveErrorAbove = 8;  // the save error under the editor in its modal
};

}  // namespace talemo::accounts
