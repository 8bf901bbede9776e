#pragma once

// The measures of the member screens: the member panel, the member menu and its prompts, the profile
// card, the full profile and the phone's person sheet, the role settings. Text sizes are pixels; weights
// are CSS weights.

#include "shared/widgets/role_metrics.h"

namespace talemo::members {

// The server's member panel: its header with the title, count and search, the painted list rows.
struct MemberPanelMetrics {
    static constexpr int headerHeight = 56;
    // The phone panel: a 52 high header with a close button, the search field always below it (36 high,
    // 8 under it), rows of at least 48 and 30 below the last one.
    static constexpr int phoneHeaderHeight = 52;
    static constexpr int phoneSearchBottom = 8;
    static constexpr int phoneRowHeight = 48;
    // Phone rows of members in voice.
    static constexpr double voiceBadge = 16;      // the speaker badge on the avatar
    static constexpr double voiceBadgeReach = 4;  // how far it stands out of the avatar's corner
    static constexpr double speakingRing = 2;     // the accent ring of a speaking member
    static constexpr double voiceLineIcon = 12;   // the speaker before the channel's name
    static constexpr double voiceLineGap = 4;
    static constexpr double voiceMarkIcon = 14;  // camera, crossed speaker or microphone, speaking bars
    static constexpr double voiceMarkGap = 6;
    static constexpr double voiceChipText = 10.5;  // "AFK" and the live chip
    static constexpr double voiceChipHeight = 16;
    static constexpr double voiceChipPadding = 5;
    static constexpr int phoneBottomInset = 30;
    static constexpr int phoneNameWeight = 400;  // the signed-in user's name is 500
    static constexpr int side = 16;              // the title's inset
    static constexpr double titleText = 15;
    static constexpr int titleWeight = 600;
    static constexpr int titleHeight = 20;
    static constexpr int titleRoom = 2;  // added to the title's width
    static constexpr double countText = 13;
    static constexpr int countGap = 8;  // from the title to the count
    static constexpr int countWidth = 60;
    static constexpr int countHeight = 18;
    static constexpr int countDrop = 1;  // the count sits 1 below the centre
    // The search: a 36 button 10 from the right; opened, a 36 high box 10 from either side.
    static constexpr int searchInset = 10;
    static constexpr int search = 36;
    static constexpr int searchIcon = 18;
    static constexpr double searchRadius = 8;
    static constexpr int searchLeft = 10;  // inside the box, before the field
    static constexpr int searchRight = 4;
    static constexpr int searchSpacing = 4;
    static constexpr int searchClose = 28;
    static constexpr int searchCloseIcon = 14;
    // A group heading: 32 high for the first group, else 40; its label 22 above the bottom.
    static constexpr int firstGroupHeight = 32;
    static constexpr int groupHeight = 40;
    static constexpr double groupText = 12;
    static constexpr int groupWeight = 600;
    static constexpr double groupLetterSpacing = 0.4;
    static constexpr double groupTextBottom = 22;
    static constexpr double groupTextHeight = 16;
    static constexpr double groupTextRight = 24;  // the label's box is the row less 24
    // A member row: 44 high, 8 in from the list's sides and 1 from its neighbours, a 6 radius.
    static constexpr int rowHeight = 44;
    static constexpr double rowInsetX = 8;
    static constexpr double rowInsetY = 1;
    static constexpr double rowRadius = 6;
    static constexpr int avatar = 32;
    static constexpr double avatarLeft = 8;
    static constexpr double textGap = 12;  // from the avatar to the name
    static constexpr double textRight = 8;
    // The status dot: a 12 ring 10 inside the avatar's bottom right, the dot 2 inside it.
    static constexpr double statusRing = 12;
    static constexpr double statusReach = 10;
    static constexpr double statusInset = 2;
    static constexpr double nameText = 14.5;
    static constexpr int nameWeight = 500;
    static constexpr double nameHeight = 20;
    static constexpr double lineText = 12;
    static constexpr double lineHeight = 16;
    // The bot tag: 30 × 16, a 4 radius, 6 before the name's end.
    static constexpr double botWidth = 30;
    static constexpr double botHeight = 16;
    static constexpr double botRadius = 4;
    static constexpr double botText = 10;
    static constexpr int botWeight = 600;
    static constexpr double botGap = 6;
    // The footer: 36 high while loading (a 16 ring of 2) or offering more (a hint 10 down, 16 in).
    static constexpr int footerHeight = 36;
    static constexpr double footerRing = 16;
    static constexpr double footerRingStroke = 2;
    static constexpr double footerInset = 16;
    static constexpr double footerTop = 10;
    static constexpr double footerText = 12.5;
};

// The profile card beside a member: the banner with the identity over its lower 28 pixels, the titled
// sections, the role chips, the card's own box and where it opens.
struct ProfileCardMetrics {
    static constexpr int width = ui::PersonCardMetrics::width;
    static constexpr int banner = ui::PersonCardMetrics::banner;
    static constexpr int overlap = 28;   // of the identity row over the banner
    static constexpr int identity = 74;  // the identity row's height, from 2 above the overlap
    static constexpr int identityLift = 2;
    static constexpr int topHeight = banner - overlap + 72;
    static constexpr int side = ui::PersonCardMetrics::side;
    static constexpr int bottom = 16;
    // From the avatar to the names.
    static constexpr int identitySpacing = ui::PersonCardMetrics::avatarToNames;
    static constexpr int avatar = ui::PersonCardMetrics::avatar;
    static constexpr int avatarDot = ui::PersonCardMetrics::avatarDot;
    static constexpr int avatarDotBorder = ui::PersonCardMetrics::avatarDotBorder;
    static constexpr int namesSpacing = ui::PersonCardMetrics::namesGap;
    static constexpr double nameText = ui::PersonCardMetrics::nameText;
    static constexpr int nameWeight = 500;
    static constexpr double tagText = ui::PersonCardMetrics::tagText;
    // The sections: each 12 below the one before, its label 6 above its content.
    static constexpr int sectionGap = ui::PersonCardMetrics::sectionGap;
    static constexpr int labelGap = ui::PersonCardMetrics::titleGap;
    static constexpr double labelText = ui::CapsHeadingMetrics::text;
    static constexpr int labelWeight = ui::CapsHeadingMetrics::weight;
    static constexpr double labelLetterSpacing = ui::CapsHeadingMetrics::letterSpacing;
    static constexpr double statusText = 13;
    static constexpr int fullProfileGap = 8;  // above the open-full-profile button
    // The open-full-profile button: 30 high, rounded 8.
    static constexpr int fullProfileHeight = 30;
    static constexpr double fullProfileRadius = 8;
    static constexpr double fullProfileText = 12.5;
    static constexpr int fullProfileWeight = 500;
    // A role chip: its name 20 in, after a 4 dot centred 11 from the left.
    static constexpr int chipLeft = 20;
    static constexpr int chipRight = 8;
    static constexpr int chipInsetY = 3;
    static constexpr double chipRadius = 6;
    static constexpr double chipDotCentre = 11;
    static constexpr double chipDot = 4;  // the dot's radius
    static constexpr double chipText = 12;
    static constexpr int chipWeight = 500;
    // The card's box: 14 corners, kept 8 from the window's edges, 8 beside its anchor (12 from a point).
    static constexpr double radius = ui::FloatingCardMetrics::radius;
    static constexpr int edge = ui::FloatingCardMetrics::windowEdge;
    static constexpr double anchorGap = ui::FloatingCardMetrics::anchorGap;
    static constexpr double pointGap = 12;
};

// The full profile: a card at most 600 wide over a dimmed window, the banner with the avatar standing 48
// up into it, the head, the tabs and the scrolled content.
struct FullProfileMetrics {
    static constexpr int maxWidth = 600;
    static constexpr int banner = 120;
    static constexpr int avatarRise = 48;  // the avatar's part inside the banner
    static constexpr int avatar = 96;
    static constexpr int avatarDot = 20;
    static constexpr int avatarDotBorder = 4;
    static constexpr int side = 24;
    static constexpr int close = 36;
    static constexpr int closeInset = 12;
    static constexpr int closeIcon = 18;
    // The head: 10 below the banner's space, the name, the tag, then the status 8 and the actions 14 below.
    static constexpr int headTop = 10;
    static constexpr double nameText = 22;
    static constexpr int nameWeight = 500;
    static constexpr double tagText = 13;
    static constexpr int chipsGap = 10;
    static constexpr int statusGap = 8;
    static constexpr double statusText = 13;
    static constexpr int actionsGap = 14;
    static constexpr int actionsMaxWidth = 380;
    // The tabs: 16 below the head, 20 apart; a label 14 px with 4 above and 12 below, a 2 accent line.
    static constexpr int tabsTop = 16;
    static constexpr int tabSpacing = 20;
    static constexpr int tabTop = 4;
    static constexpr int tabBottom = 12;
    static constexpr int tabLine = 2;
    static constexpr int tabTextHeight = 18;
    static constexpr int tabHeight = tabTop + tabTextHeight + tabBottom;  // 10 to the line, the line
    static constexpr double tabText = 14;
    static constexpr int tabWeight = 400;
    static constexpr int selectedTabWeight = 500;
    // The content: 4 below the rule, 20 above the end; sections 12 apart, their captions 6 above.
    static constexpr int contentTop = 4;
    static constexpr int contentBottom = 20;
    static constexpr int sectionGap = 12;
    static constexpr int captionGap = 6;
    static constexpr double captionText = 11;
    static constexpr int captionWeight = 600;
    static constexpr double captionLetterSpacing = 0.8;
    static constexpr double sinceText = 13.5;
    static constexpr int rowSpacing = 2;  // the mutual servers' and friends' rows
    static constexpr int serverIconRadius = 10;
    // A role pill: 24 high, 9 either side, its name 12 px.
    static constexpr int rolePillHeight = 24;
    static constexpr int rolePillSide = 9;
    static constexpr double rolePillText = 12;
    // The dialog: 16 from the window's edges, at least 320 high (or the window less 96), 16 corners.
    static constexpr int edge = 16;
    static constexpr int minHeight = 320;
    static constexpr int heightRoom = 96;
    static constexpr double radius = 16;
};

// The phone's person sheet: identity, status, about, the action row, the facts and roles, and the sheets
// of mutual servers and friends.
struct PersonSheetMetrics {
    static constexpr int side = 16;
    static constexpr int top = 4;
    static constexpr int bottom = 16;
    static constexpr int spacing = 16;          // between the sheet's blocks
    static constexpr double maxFraction = 0.9;  // of the window's height
    // Identity: a 72 avatar, 14 before the name (20, semi-bold) and the tag, 3 apart.
    static constexpr int identitySpacing = 14;
    static constexpr int avatar = 72;
    static constexpr int avatarDot = 16;
    static constexpr int avatarDotBorder = 3;
    static constexpr int namesSpacing = 3;
    static constexpr double nameText = 20;
    static constexpr int nameWeight = 600;
    static constexpr double tagText = 13;
    static constexpr double statusText = 14.5;
    // A caption over a block: 11 px semi-bold capitals, 8 above its content.
    static constexpr int captionGap = 8;
    static constexpr double captionText = 11;
    static constexpr int captionWeight = 600;
    static constexpr double captionLetterSpacing = 0.66;
    // The action row: buttons 10 apart; a square button 44 with a 12 radius and a 20 icon.
    static constexpr int actionSpacing = 10;
    static constexpr int squareButton = 44;
    static constexpr double squareRadius = 12;
    static constexpr int squareIcon = 20;
    // A fact row: at least 48 high, 4 in, an 19 icon 12 before the label (15) and value (14), a 14 caret.
    static constexpr int factHeight = 48;
    static constexpr double factRadius = 8;
    static constexpr int factInset = 4;
    static constexpr int factSpacing = 12;
    static constexpr int factIcon = 19;
    static constexpr double factLabelText = 15;
    static constexpr double factValueText = 14;
    static constexpr int factCaret = 14;
    // The roles: rows at most 360 wide of pills 28 high, 10 either side, their names 13 px.
    static constexpr int rolesWidth = 360;
    static constexpr int rolePillHeight = 28;
    static constexpr int rolePillSide = 10;
    static constexpr double rolePillText = 13;
    // The sheets of mutual servers and friends.
    static constexpr double listTitleText = 18;
    static constexpr int listTitleWeight = 500;
    static constexpr int listSide = 12;
    static constexpr int listSpacing = 2;
    static constexpr int serverIconRadius = 12;
};

// What the profile screens share: the rows of role chips, the role pill, a mutual list's rows and
// one's own status chips.
struct ProfilePartsMetrics {
    static constexpr int chipSpacing = 6;  // between role chips, across and down
    // A role pill: the dot (4 round) 4 into the pill's side inset, the name 8 + 6 past it.
    static constexpr int pillDotRoom = 8;
    static constexpr int pillDotGap = 6;
    static constexpr double pillDot = 4;  // the dot's radius, and its centre past the side inset
    // A row of a mutual list: 48 high, a 36 picture, 8 in, 12 before the name and its line, 1 apart.
    static constexpr int rowHeight = 48;
    static constexpr double rowRadius = 8;
    static constexpr int rowInsetX = 8;
    static constexpr int rowInsetY = 4;
    static constexpr int rowSpacing = 12;
    static constexpr int rowTextSpacing = 1;
    static constexpr int rowPicture = 36;
    static constexpr double rowTitleText = 14;
    static constexpr int rowTitleWeight = 500;
    static constexpr double rowSubtitleText = 12.5;
    // One's own status chips: 28 high pills 6 apart, 10 in, an 8 dot 6 before the label.
    static constexpr int statusSpacing = 6;
    static constexpr int statusHeight = 28;
    static constexpr double statusRadius = 14;
    static constexpr int statusInset = 10;
    static constexpr int statusDotGap = 6;
    static constexpr double statusText = 12.5;
    static constexpr int statusDot = 8;
    static constexpr double statusRing = 1.5;  // the empty dot's ring
};

// The status line of a profile with its join pill, and the block that tells how a member came in.
struct ProfileVoiceMetrics {
    // The join pill: 32 high and round on the desktop, 36 with 8 corners on the phone.
    static constexpr int pillHeight = 32;
    static constexpr int phonePillHeight = 36;
    static constexpr double pillRadius = 16;
    static constexpr double phonePillRadius = 8;
    static constexpr int pillInset = 12;
    static constexpr int phonePillInset = 10;
    static constexpr int pillSpacing = 6;
    static constexpr int pillIcon = 14;
    static constexpr double pillText = 13;
    static constexpr double phonePillText = 13.5;
    static constexpr int pillWeight = 500;
    // The status line: a 13 speaker or an 8 dot, 6 before the text; the pill 8 after it.
    static constexpr int speaker = 13;
    static constexpr int dot = 8;
    static constexpr int iconGap = 6;
    static constexpr int pillGap = 8;
    // The join-method block: 12 below its fading divider (solid but for its last 48), the title 6 above
    // the line with its 14 link icon.
    static constexpr int fade = 48;
    static constexpr int titleGap = 12;
    static constexpr int lineGap = 6;
    static constexpr double titleText = ui::CapsHeadingMetrics::text;
    static constexpr int titleWeight = ui::CapsHeadingMetrics::weight;
    static constexpr double titleLetterSpacing = ui::CapsHeadingMetrics::letterSpacing;
    static constexpr int lineSpacing = 6;
    static constexpr int lineIcon = 14;
    static constexpr double lineText = 13;
};

// The action row of a profile: message, the friend button 8 after it and the more button, 36 high.
struct ProfileActionsMetrics {
    static constexpr int height = 36;
    static constexpr int gap = 8;
    static constexpr int more = 36;
    static constexpr double moreRadius = 8;
    static constexpr int moreIcon = 18;
    static constexpr int friendIcon = 15;
    static constexpr int menuWidth = 220;
};

// The member menu: its width, the header row of the desktop menu, the roles picker and its flags, the
// prompts, the volume slider.
struct MemberMenuMetrics {
    static constexpr int width = 250;
    static constexpr int rolesWidth = ui::MenuMetrics::width;  // the roles submenu
    static constexpr int rolesMaxHeight = 288;                 // the roles submenu's rows scroll beyond it
    static constexpr int confirmInsetRight = 36;  // a confirmation's message, clear of the close button
    static constexpr int headerInsetX = 10;
    static constexpr int headerInsetY = 6;
    static constexpr int headerSpacing = 10;
    static constexpr int avatar = 36;
    static constexpr int headerTextSpacing = 1;
    static constexpr double nameText = 14.5;
    static constexpr int nameWeight = 500;
    static constexpr double statusText = 12.5;
    static constexpr int promptSpacing = 12;
    // The roles picker: a search field over more than 10 roles, 36 high; the error line 10 in and 4 down.
    static constexpr int searchHeight = 36;
    static constexpr double errorText = 12.5;
    static constexpr int errorInsetX = 10;
    static constexpr int errorInsetY = 4;
    // A role's flag: an 18 box with 4 corners (on: filled with a 12 check 3 in; off: a 1.5 border), the
    // role's 10 dot 10 after it, 4 down.
    static constexpr int flagBox = 18;
    static constexpr double flagRadius = 4;
    static constexpr double flagBorder = 1.5;
    static constexpr int flagCheck = 12;
    static constexpr int flagCheckInset = 3;
    static constexpr int flagDot = 10;
    static constexpr int flagDotGap = 10;
    static constexpr int flagDotTop = 4;
    // The volume slider: its words 18 high, 8 from the top and 10 from the sides, over a track 22 high
    // (50 on the phone) with a 4 line 8 (22) down, a 7 thumb and a 9 focus ring of 2.
    static constexpr double side = 10;
    static constexpr double top = 8;
    static constexpr double wordsHeight = 18;
    static constexpr double wordsGap = 8;  // between the label and the value
    static constexpr double valueText = 13;
    static constexpr double track = 22;
    static constexpr double phoneTrack = 50;
    static constexpr double lineTop = 8;
    static constexpr double phoneLineTop = 22;
    static constexpr double line = 4;
    static constexpr double lineRadius = 2;
    static constexpr double thumb = 7;
    static constexpr double focusRing = 9;
    static constexpr double focusStroke = 2;
};

// The role settings: a panel at most 1100 × 780, 24 from the window's edges, with the role list beside
// the editor, the bans tab.
struct RoleSettingsMetrics {
    static constexpr int maxWidth = 1100;
    static constexpr int maxHeight = 780;
    static constexpr int edge = 24;
    static constexpr double radius = 14;
    static constexpr int insetX = 20;
    static constexpr int insetY = 16;
    static constexpr int spacing = 12;
    static constexpr int headerSpacing = 10;
    static constexpr double titleText = 17;
    static constexpr int titleWeight = 600;
    static constexpr int menuWidth = 236;  // a role's menu
    // The list: 220 wide, 20 from the editor; rows 40 high, 2 apart, the create button 8 under them.
    static constexpr int bodySpacing = 20;
    static constexpr int listWidth = 220;
    static constexpr int rowHeight = 40;
    static constexpr int rowSpacing = 2;
    static constexpr int rowPitch = rowHeight + rowSpacing;
    static constexpr int createGap = 8;
    static constexpr double rowRadius = 6;
    static constexpr double selectedTint = 0.1;  // the selected row's ground: the text colour at 10 %
    static constexpr int rowInset = 12;
    static constexpr int rowMenuRight = 4;  // the inset at the right with the more button
    static constexpr int rowDot = 16;       // the dot's box; its circle is 10 across
    static constexpr int dotGap = 7;
    static constexpr double nameText = 14;
    static constexpr int nameWeight = 500;
    static constexpr int unsavedGap = 8;
    static constexpr int unsavedDot = 6;
    static constexpr int moreGap = 10;
    static constexpr int more = 32;
    static constexpr double moreRadius = 6;
    static constexpr int moreIcon = 16;
    // A colour circle: 28 with the colour 3 inside, the "none" slash 4 in from its box, the chosen ring of
    // 2 at 1 inside.
    static constexpr int colorDot = 28;
    static constexpr double colorInset = 3;
    static constexpr double colorRing = 1.5;
    static constexpr double slashInset = 4;
    static constexpr double chosenRing = 2;
    static constexpr double chosenInset = 1;
    // The editor: 12 from the scroll bar; blocks 16 apart, the push note 10 under the name.
    static constexpr int editorRight = 12;
    static constexpr int blockGap = 16;
    static constexpr int noteGap = 10;
    static constexpr double noteText = 12.5;
    static constexpr double hoistText = 14;
    static constexpr int hoistWeight = 500;
    static constexpr double hintText = 12.5;
    // The permissions: a category caption 4 above its rows, rows at least 40 high with 4 above and below.
    static constexpr double categoryText = 11;
    static constexpr int categoryWeight = 600;
    static constexpr double categoryLetterSpacing = 1;
    static constexpr int categoryGap = 4;
    static constexpr int permissionHeight = 48;
    static constexpr int permissionInset = 4;
    static constexpr double permissionText = 14;
    static constexpr double permissionHintText = 12;
    static constexpr int permissionHintGap = 2;
    static constexpr int footerSpacing = 10;
    // The bans: rows at least 44 high, 4 apart and 4 in, the name over the reason, 2 apart.
    static constexpr int banSpacing = 4;
    static constexpr double mutedText = 14;
    static constexpr int banHeight = 44;
    static constexpr int banInset = 4;
    static constexpr int banAvatar = 32;
    static constexpr int banAvatarGap = 12;
    static constexpr int banTextSpacing = 2;
    static constexpr double banNameText = 14;
    static constexpr int banNameWeight = 500;
    static constexpr double banReasonText = 12.5;
};

// The role colour picker: its caption 10 above the circles, the chosen circle's accent ring, and the
// custom colour dialog's swatches and preview.
struct RoleColorMetrics {
    static constexpr double captionText = 12;
    static constexpr int captionGap = 10;
    static constexpr int plusIcon = 12;
    static constexpr double chosenInset = 4;  // the colour inside the chosen circle's ring
    static constexpr double chosenRing = 2;   // the accent ring's width
    static constexpr double outline = 1.5;    // the "none" and custom circles' outline
    static constexpr double dash = 4;
    static constexpr double dashGap = 3.5;
    static constexpr double slash = 0.375;  // the "none" slash's half length, of the circle
    // The dialog: 400 wide, the swatch grid 14 below the header and 14 above the field, 6 apart.
    static constexpr int dialogWidth = 400;
    static constexpr int dialogGap = 14;
    static constexpr int gridSpacing = 6;
    static constexpr int fieldSpacing = 12;
    static constexpr int swatch = 24;
    static constexpr double swatchRadius = 6;
    static constexpr double swatchChosen = 2;
    static constexpr double swatchInset = 1;
    static constexpr double swatchInnerRadius = 5;
    static constexpr int preview = 44;
};

}  // namespace talemo::members
