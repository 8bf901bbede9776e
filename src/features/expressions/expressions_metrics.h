#pragma once

// The measures of the expression screens: the expression panel and its floating card, the emoji, sticker
// and GIF tabs, and the pack screens. Text sizes are pixels; weights are CSS weights.

#include "shared/widgets/role_metrics.h"

namespace talemo::expressions {

// The expression panel: its tab chips and settings gear over the shown tab, and the floating card it
// opens in (beside a field's button, below a field or above the composer's button).
struct ExpressionPanelMetrics {
    static constexpr int top = 8;
    static constexpr int spacing = 4;  // from the chips to the tab
    static constexpr int chipsSide = 10;
    static constexpr int chipSpacing = 4;
    static constexpr int chipHeight = 30;
    static constexpr double chipRadius = 8;
    static constexpr int chipInset = 11;
    static constexpr int chipIconGap = 6;
    static constexpr int chipIcon = 15;
    static constexpr double chipText = 13;
    static constexpr int chipWeight = 400;
    static constexpr int selectedChipWeight = 500;
    static constexpr int gear = 30;
    static constexpr int gearIcon = 16;
    static constexpr int gearInset = 7;
    // The floating card: 14 corners, 1 inside its border; kept 8 from the window's edges, 8 beside its
    // button, 4 from a field, 12 above the composer's button; a footer card 4 below it.
    static constexpr double cardRadius = ui::FloatingCardMetrics::radius;
    static constexpr int cardBorder = 1;
    static constexpr double edge = ui::FloatingCardMetrics::windowEdge;
    static constexpr double besideGap = ui::FloatingCardMetrics::anchorGap;
    static constexpr double fieldGap = 4;
    static constexpr double aboveGap = 12;
    static constexpr double aboveOverhang = 8;  // past the button's right edge
    static constexpr int footerGap = 4;
    static constexpr int footerInset = 6;
    // The card's sizes: the composer's panel, the emoji picker and a row's emoji picker.
    static constexpr int panelWidth = 420;
    static constexpr int panelHeight = 440;
    static constexpr int pickerWidth = 344;
    static constexpr int pickerHeight = 420;
    static constexpr int rowPickerSide = 380;
    static constexpr int pickerInset = 8;
    static constexpr int sheetHeight = 560;    // the phone's expression sheet
    static constexpr int tileMenuWidth = 236;  // the menu of a GIF or sticker tile
};

// The section headings of the panel's grids: a title line of 15.5 (17.825 with a count), 10 above it
// (2 above the first) and 6 below.
struct GridHeadingMetrics {
    static constexpr double plainLine = 15.5;
    static constexpr double countLine = 17.825;
    static constexpr double above = 10;
    static constexpr double firstAbove = 2;
    static constexpr double below = 6;
    // The heading's line: the title (10, semi-bold capitals spaced 1.2) 2 in from the cells' side, the
    // count (11.5) at the right 8 after it, 18 high from 1 above; the title's chip (10, medium) a 17 high
    // pill 6 after the title, 7 and 2.5 inside, 0.75 above the line.
    static constexpr double inset = 2;
    static constexpr double titleText = ui::CapsHeadingMetrics::text;
    static constexpr int titleWeight = ui::CapsHeadingMetrics::weight;
    static constexpr double titleLetterSpacing = ui::CapsHeadingMetrics::letterSpacing;
    static constexpr double textLine = 1.55;
    static constexpr double countText = 11.5;
    static constexpr double countHeight = 18;
    static constexpr double countRaise = 1;
    static constexpr double countGap = 8;
    static constexpr double chipText = 10;
    static constexpr int chipWeight = 500;
    static constexpr double chipLine = 1.2;
    static constexpr double chipGap = 6;
    static constexpr double chipPaddingX = 7;
    static constexpr double chipPaddingTop = 2.5;
    static constexpr double chipHeight = 17;
    static constexpr double chipRadius = 8.5;
    static constexpr double chipRaise = 0.75;
    // The text of an empty grid: 12.5, 12 in from the sides.
    static constexpr double emptyText = 12.5;
    static constexpr double emptyInset = 12;
};

// The "GIF" plaque over a GIF in a message: 8 in from its corner, 20 high, 7 either side of the 11 bold
// text (spaced 0.2).
struct GifPlaqueMetrics {
    static constexpr double inset = 8;
    static constexpr double height = 20;
    static constexpr double radius = 10;
    static constexpr double padding = 14;  // both sides together
    static constexpr int text = 11;
    static constexpr double letterSpacing = 0.2;
};

// The search field of the panel's tabs, and the category chips beside it.
struct PanelSearchMetrics {
    static constexpr int height = 34;
    static constexpr int largeHeight = 40;
    static constexpr int left = 10;
    static constexpr int largeLeft = 12;
    static constexpr int right = 6;
    static constexpr int largeRight = 8;
    static constexpr int spacing = 8;
    static constexpr int icon = 14;
    static constexpr int largeIcon = 17;
    static constexpr double text = 13;
    static constexpr double largeText = 15;
    static constexpr double radius = 8;
    static constexpr int clear = 22;
    static constexpr double clearRadius = 6;
    static constexpr int clearIcon = 15;
    static constexpr int clearInset = 3;
    static constexpr int chipWidth = 33;
    static constexpr int chipHeight = 28;
    static constexpr double chipRadius = 8;
};

// The emoji tab, and the stand-alone emoji picker (a plain field, the tone hand, the group tabs below).
struct EmojiPanelMetrics {
    static constexpr int embeddedInset = 8;  // the picker inside a card of another screen
    static constexpr int spacing = 6;
    static constexpr int searchSide = 12;  // the tab's search row; none in the picker
    static constexpr int searchTop = 4;
    static constexpr int searchSpacing = 6;
    static constexpr int pickerSearchHeight = 30;
    // The tone selector: a 16 swatch in a 28 button on the tab; the waving hand at 20 in a 30 button.
    static constexpr double toneRadius = 10;
    static constexpr int toneButton = 28;
    static constexpr int toneSwatch = 16;
    static constexpr int toneSwatchRoom = 8;  // around the swatch
    // The framed panel's header: the 18 emoji icon and title, the 18 swatch at its end, 12 in from the sides.
    static constexpr int headerHeight = 40;
    static constexpr int headerSide = 12;
    static constexpr int headerIcon = 18;
    static constexpr int headerSpacing = 8;
    static constexpr double headerTitle = 14;
    static constexpr int headerSwatch = 18;
    static constexpr int pickerToneButton = 30;
    static constexpr int toneHand = 20;
    // The grid: 2 apart and 10 in on the tab; packed edge to edge under 27 high headings in the picker.
    static constexpr double gap = 2;
    static constexpr double side = 10;
    static constexpr double pickerHeading = 27;
    static constexpr double hoverRadius = 8;
    static constexpr double pickerHoverRadius = 6;
    static constexpr double emoji = 22;
    static constexpr double pickerEmoji = 26;
    static constexpr double custom = 26;  // a custom emoji, 6 round
    static constexpr double customRadius = 6;
    static constexpr double checkMark = 12;  // a checked text's mark, at the cell's bottom right
    static constexpr int loading = 22;
    static constexpr double statusText = 12;
    // The picker's group tabs: 30 high, 6 round, an 18 face.
    static constexpr int tabHeight = 30;
    static constexpr double tabRadius = 6;
    static constexpr int tabFace = 18;
};

// The GIF tab: the search and the mood chips over the ribbon of tiles, a hovered tile's star and author
// plaque, the hints in the ribbon.
struct GifTabMetrics {
    static constexpr int spacing = 8;
    static constexpr int side = 12;
    static constexpr int searchTop = 4;
    static constexpr int sheetSearchTop = 8;
    static constexpr int chipSpacing = 2;
    static constexpr double gap = 4;
    static constexpr double endGap = 12;
    static constexpr double tileRadius = 8;
    static constexpr double hoverRing = 2;  // the accent ring of a hovered tile, 1 inside with a 7 radius
    static constexpr double hoverInset = 1;
    static constexpr double hoverRadius = 7;
    // The star: 26, 6 from the top right corner, its glyph 0.54 of it.
    static constexpr double star = 26;
    static constexpr double starInset = 6;
    static constexpr double starGlyph = 0.54;
    // The author plaque, 6 from the bottom left corner: a 22 pill, a 16 face 3 in, the name 5 after it
    // (12 px, cut at 120) and 6 before the pill's end.
    static constexpr double plaqueInset = 6;
    static constexpr double plaqueHeight = 22;
    static constexpr double plaqueRadius = 11;
    static constexpr double faceInset = 3;
    static constexpr double face = 16;
    static constexpr double nameGap = 5;
    static constexpr double nameEnd = 6;
    static constexpr double nameRoom = 8;  // after the name's advance
    static constexpr int nameText = 12;
    static constexpr double nameMax = 120;
    // The hints: a plain line of 12.5 text, 16 high, or centred 13 text in 92; a first search's 22 ring.
    static constexpr double plainHint = 16;
    static constexpr double centredHint = 92;
    static constexpr double plainHintText = 12.5;
    static constexpr double centredHintText = 13;
    static constexpr double searchRing = 22;
    static constexpr double searchRingStroke = 2;
};

// The phone's sticker sheets: the handle, the head with its close button, the bottom inset, the held
// sticker's preview (240 square, its emoji 12 below in 24) over the barrier and the card under it.
struct StickerSheetMetrics {
    static constexpr double handleTop = 8;
    static constexpr double handleWidth = 36;
    static constexpr double handleHeight = 4;
    static constexpr double handleRadius = 2;
    static constexpr int handleBelow = 6;
    static constexpr double topRoom = 8;          // kept free above the sheet
    static constexpr double keyboardBottom = 16;  // the bottom inset over the keyboard
    static constexpr double bottom = 30;          // at least, without the keyboard
    static constexpr int headInset = 6;
    static constexpr int close = 44;
    static constexpr int closeIcon = 20;
    static constexpr double closeRadius = 8;
    static constexpr int titleSpacing = 4;
    static constexpr double titleText = 17;
    static constexpr int titleWeight = 500;
    static constexpr double titleLine = 1.55;
    static constexpr int preview = 240;
    static constexpr int previewEmojiGap = 12;
    static constexpr int previewEmojiHeight = 24;
    static constexpr double previewEmojiText = 20;
    static constexpr double previewEmojiLine = 1.2;
    static constexpr double heldGap = 8;  // between the preview and the card, and from the page's edges
    static constexpr int heldCardWidth = 250;
    static constexpr int toastInset = 18;
};

// The sticker tab: the search and category strip, the pack strip beside (on the phone above) the ribbon,
// the held sticker's preview, the search results with their found pack rows.
struct StickerTabMetrics {
    static constexpr int spacing = 8;
    static constexpr int side = 12;
    static constexpr int searchTop = 4;
    static constexpr int phoneSearchTop = 8;
    static constexpr int categoryHeight = 28;
    static constexpr int chipSpacing = 2;
    // The pack strip: a column 52 wide (8 in, 2 from the top, 8 from the bottom) on the desktop, a row 49
    // high (12 in, 4 above, 5 below) on the phone; tiles 6 apart.
    static constexpr int stripWidth = 52;
    static constexpr int stripInset = 8;
    static constexpr int stripTop = 2;
    static constexpr int phoneStripHeight = 49;
    static constexpr int phoneStripInset = 12;
    static constexpr int phoneStripTop = 4;
    static constexpr int phoneStripBottom = 5;
    static constexpr int tileSpacing = 6;
    static constexpr double tileRadius = 10;
    static constexpr int tile = 36;
    static constexpr int phoneTile = 40;
    static constexpr int faveIcon = 17;
    static constexpr int phoneFaveIcon = 19;
    static constexpr int tileIcon = 18;
    static constexpr int phoneTileIcon = 20;
    static constexpr int tileFace = 30;
    static constexpr int phoneTileFace = 32;
    static constexpr int serverIcon = 26;
    static constexpr int phoneServerIcon = 28;
    static constexpr double serverIconRadius = 8;
    static constexpr double serverIconText = 12;
    static constexpr double phoneServerIconText = 13;
    static constexpr double ribbonEndGap = 12;
    static constexpr double hoverRadius = 12;
    static constexpr int loading = 22;
    static constexpr int stateInset = 12;
    static constexpr int stateSpacing = 8;
    static constexpr int failedSpacing = 6;
    static constexpr double failedText = 13;
    // The held sticker: 240 square over a 0.62 dark veil, its emoji in 20 text 12 below.
    static constexpr double preview = StickerSheetMetrics::preview;
    static constexpr double previewEmojiGap = StickerSheetMetrics::previewEmojiGap;
    static constexpr double previewEmojiHeight = StickerSheetMetrics::previewEmojiHeight;
    static constexpr double previewEmojiText = StickerSheetMetrics::previewEmojiText;
    static constexpr double previewEmojiLine = StickerSheetMetrics::previewEmojiLine;
    // The results: a wrap of 70 cells 8 apart with 58 stickers, and the found pack rows.
    static constexpr int resultColumns = 8;
    static constexpr double resultCell = 70;
    static constexpr double resultGap = 8;
    static constexpr double resultSticker = 58;
    static constexpr double packRowHeight = 76;  // title line, 4, the first stickers at 44, 6 above and below
    static constexpr double noteRowHeight = 34;  // 12.5-pixel text with 8 above and below
    static constexpr double packRowRadius = 10;
    static constexpr double packInset = 6;
    static constexpr double noteText = 12.5;
    static constexpr double noteInsetX = 2;
    static constexpr double noteInsetY = 8;
    static constexpr double ring = 18;  // a search or an install under way
    static constexpr double ringStroke = 2;
    static constexpr double ringLeft = 12;
    static constexpr double ringRoom = 28;  // the install ring and its gap
    // The add chip: 26 high, 12 either side of its 12 medium label, 6 from the row's end, 10 before the
    // title's room.
    static constexpr double chipHeight = 26;
    static constexpr double chipRadius = 13;
    static constexpr double chipPadding = 24;
    static constexpr double chipText = 12;
    static constexpr int chipWeight = 500;
    static constexpr double chipGap = 10;
    static constexpr double lineHeight = 18;  // a line of 12 to 12.5 text
    // Added: the check (16) 4 before its text, 10 more before the title's room.
    static constexpr double addedText = 12.5;
    static constexpr double check = 16;
    static constexpr double checkGap = 4;
    static constexpr double addedGap = 10;
    // The pack's title (13.5 medium, 20 high, 6 down) and meta (12, 7 down, 6 after it); the first five
    // stickers 26 down, 44 at a pitch of 46.
    static constexpr double titleText = 13.5;
    static constexpr int titleWeight = 500;
    static constexpr double titleHeight = 20;
    static constexpr double titleRoom = 2;
    static constexpr double metaText = 12;
    static constexpr double metaTop = 7;
    static constexpr double stickersTop = 26;
    static constexpr double sticker = 44;
    static constexpr double stickerPitch = 46;
    static constexpr int shownStickers = 5;
};

// The pack window (a 520 modal on the desktop, a 640 sheet on the phone): the head with the title and the
// pack line, the grid of stickers or emoji, the buttons.
struct PackWindowMetrics {
    static constexpr int width = 520;
    static constexpr int side = 20;
    static constexpr int padY = 18;  // the modal's padding above and below
    static constexpr int sheetHeight = 640;
    static constexpr int sheetSide = 12;  // the phone grid's inset at the sides and the bottom
    static constexpr int sheetTop = 14;
    static constexpr int loadingHeight = 160;
    static constexpr double loadingText = 13;
    static constexpr int spacing = 14;  // between the head, the grid and the buttons
    // The menu button: 36 with three dots on the desktop, 44 with the outlined dots on the phone; a 20
    // glyph, 8 round. The close button: an X of 18 in a 36 box.
    static constexpr int menu = 36;
    static constexpr int sheetMenu = 44;
    static constexpr double menuRadius = 8;
    static constexpr int menuIcon = 20;
    static constexpr int menuWidth = 250;
    static constexpr int close = 36;
    static constexpr int closeIcon = 18;
    static constexpr int headSpacing = 4;
    static constexpr int headTextSpacing = 5;
    static constexpr double titleText = 19;
    static constexpr int titleWeight = 500;
    static constexpr double titleLine = 1.55;
    // The pack line: an 18 avatar, the author and the count (13 px, 6 apart; 12.5 and 5 on the phone).
    static constexpr int lineAvatar = 18;
    static constexpr double lineText = 13;
    static constexpr int lineSpacing = 6;
    static constexpr double sheetLineText = 12.5;
    static constexpr int sheetLineSpacing = 5;
    static constexpr double lineHeight = 1.55;
    // The grid: 5 columns 5 apart (8 of emoji, 4 apart) at most 300 high (180 of emoji) on the desktop;
    // 4 columns 8 apart (7 of emoji, 6 apart) up to 86 a cell (48 of emoji) on the phone.
    static constexpr int columns = 5;
    static constexpr int emojiColumns = 8;
    static constexpr double gap = 5;
    static constexpr double emojiGap = 4;
    static constexpr double cap = 300;
    static constexpr double emojiCap = 180;
    static constexpr int phoneColumns = 4;
    static constexpr int phoneEmojiColumns = 7;
    static constexpr double phoneGap = 8;
    static constexpr double phoneEmojiGap = 6;
    static constexpr double phoneCell = 86;
    static constexpr double phoneEmojiCell = 48;
    static constexpr double cellRadius = 12;  // the lit cell and the add cell's dashed outline
    static constexpr double addIcon = 22;
    // The add cell's dashes: 4 long, starting every 7 along the outline.
    static constexpr double dash = 4;
    static constexpr double dashPitch = 7;
    // The buttons: 10 apart, 16 icons, the main one's label 14.5; on the phone a bar 16 in, 10 above.
    static constexpr int buttonSpacing = 10;
    static constexpr int buttonIcon = 16;
    static constexpr double mainButtonText = 14.5;
    static constexpr int barSide = 16;
    static constexpr int barTop = 10;
};

// The rows of the pack screens: a pack's previews, the link card, a settings row of a pack, the icon
// buttons and group labels, a settings row with a control, the page modals.
struct PackRowMetrics {
    static constexpr int previews = 4;  // stickers shown in a row's previews
    static constexpr int previewGap = 3;
    static constexpr double previewRadius = 6;  // an empty place
    static constexpr int cardInsetX = 12;
    static constexpr int cardInsetY = 10;
    static constexpr int cardSpacing = 12;
    static constexpr int cardPreview = 44;
    static constexpr double cardRadius = 12;
    static constexpr int textSpacing = 2;
    static constexpr double titleText = 14;
    static constexpr int titleWeight = 500;
    static constexpr double metaText = 12.5;
    // A pack's settings row: 10 round, 12 in at the left and 8 elsewhere, an 18 grip, a 36 busy box with an
    // 18 ring.
    static constexpr double rowRadius = 10;
    static constexpr int rowLeft = 12;
    static constexpr int rowInset = 8;
    static constexpr int rowSpacing = 12;
    static constexpr int grip = 18;
    static constexpr int busyBox = 36;
    static constexpr int busyRing = 18;
    // An icon button: 34 with an 18 glyph, 8 round.
    static constexpr int iconButton = 34;
    static constexpr double iconButtonRadius = 8;
    static constexpr int iconButtonGlyph = 18;
    static constexpr double groupText = 12;
    static constexpr int groupWeight = 600;
    static constexpr double groupLetterSpacing = 0.4;
    static constexpr int controlInsetY = 6;
    static constexpr int controlSpacing = 16;
    static constexpr int pageSpacing = 14;     // a page modal's header over its page
    static constexpr int stickerPreview = 30;  // a sticker pack's previews in a settings row
    static constexpr int emojiPreview = 26;    // an emoji pack's
};

// The server's expressions: its about text, the emoji and sticker groups of packs 14 apart, the add row,
// the add dialogs, and the phone's page of its own.
struct ServerExpressionsMetrics {
    static constexpr int spacing = 14;
    static constexpr double aboutText = 13.5;
    static constexpr int aboutMaxWidth = 640;
    static constexpr int packGap = 14;
    static constexpr int shield = 16;
    static constexpr int shieldGap = 8;
    static constexpr double rightText = 12.5;
    static constexpr double rolesRadius = 4;
    static constexpr double rolesText = 12.5;
    static constexpr int rolesWeight = 500;
    static constexpr int rolesInset = 2;
    static constexpr int rolesGap = 6;
    static constexpr int menuWidth = 220;
    static constexpr int mineWidth = 520;
    static constexpr int linkWidth = ui::ModalMetrics::width;
    static constexpr int mineSpacing = 8;
    static constexpr int linkSpacing = 10;
    static constexpr double emptyText = 13.5;
    static constexpr double limitText = 13;
    // The phone's page: a 56 head with a 44 round back button (a 22 arrow) and the 17 title.
    static constexpr int headHeight = 56;
    static constexpr int headLeft = 6;
    static constexpr int headRight = 16;
    static constexpr int headSpacing = 4;
    static constexpr int back = 44;
    static constexpr double backRadius = 22;
    static constexpr int backIcon = 22;
    static constexpr double titleText = 17;
    static constexpr int titleWeight = 600;
    static constexpr int pageSide = 16;
    static constexpr int pageTop = 8;
    static constexpr int pageBottom = 24;
};

// The suggestion strips over the composer's field: the emoji strip (40 cells 2 apart) and the sticker
// strip (74 cells 6 apart), each a card with its title and hint over one scrolled row.
struct SuggestStripMetrics {
    static constexpr double radius = ui::FloatingCardMetrics::radius;
    static constexpr int emojiCell = 40;
    static constexpr int emojiGap = 2;
    static constexpr int emojiCellRadius = 8;
    static constexpr int stickerCell = 74;
    static constexpr int stickerGap = 6;
    static constexpr int stickerCellRadius = 12;
    static constexpr int emojiInset = 10;
    static constexpr int stickerInsetX = 12;
    static constexpr int stickerInsetY = 10;
    static constexpr int stickerBottom = 12;
    static constexpr int spacing = 8;  // from the header to the row
    static constexpr int headerInset = 4;
    static constexpr int emojiHintGap = 24;
    static constexpr int stickerHintGap = 8;
    static constexpr double headerText = 12;
    static constexpr double headerLine = 1.55;
    static constexpr double emoji = 24;
    static constexpr double customEmoji = 26;
    static constexpr double customEmojiRadius = 6;
    static constexpr double sticker = 64;
    // The card: at most the field's width (400 without one), its row that less 22 (26 of stickers), 24 of
    // padding beside the row; 8 from the window's edges and 6 above the field.
    static constexpr int maxWidth = 400;
    static constexpr int emojiRoom = 22;
    static constexpr int stickerRoom = 26;
    static constexpr int rowPadding = 24;
    static constexpr int edge = ui::FloatingCardMetrics::windowEdge;
    static constexpr int fieldGap = 6;
};

// The GIF catalog card in a conversation (the user's own card that describes a GIF for the catalog), and
// the star over a GIF message. The block measures the card from these before it is made.
struct GifCatalogCardMetrics {
    static constexpr int maxWidth = 380;
    static constexpr int insetX = 14;
    static constexpr int insetY = 12;
    static constexpr int spacing = 10;  // between the head, the text, the chips and the bottom row
    static constexpr double radius = 14;
    static constexpr int headSpacing = 8;
    static constexpr int headIcon = 15;
    static constexpr double headLine = 18;
    static constexpr double titleText = 13.5;
    static constexpr int titleWeight = 500;
    static constexpr double onlyYouText = 11.5;
    static constexpr double bodyText = 12.5;
    static constexpr double bodyLineHeight = 1.4;
    static constexpr double bodyLine = 17.5;  // a line of the body text
    static constexpr int measureText = 13;    // the estimate's font, 12.5 to the whole pixel
    // The chips: 28 high, 6 apart both ways; a word's chip 10 in, its 18 cross (a 12 x) 4 after the word
    // and 5 from the end; the add chip 10 and 12 in, a 12 plus 4 before its label; at most 20 words.
    static constexpr int chipsWidth = 352;  // the chips' preferred width
    static constexpr int chip = 28;
    static constexpr int chipGap = 6;
    static constexpr double chipRadius = 14;
    static constexpr int chipLeft = 10;
    static constexpr int chipRight = 5;
    static constexpr int chipSpacing = 4;
    static constexpr int cross = 18;
    static constexpr int crossIcon = 12;
    static constexpr int addRight = 12;
    static constexpr int addIcon = 12;
    static constexpr double chipText = 12.5;
    static constexpr int maxWords = 20;
    static constexpr int wordLength = 32;
    static constexpr int wordWidth = 120;
    // The bottom row: the links 16 apart, 12 before the done button (13 px), on one line when 80 is left.
    static constexpr int bottomSpacing = 12;
    static constexpr int linkSpacing = 16;
    static constexpr double linkText = 12.5;
    static constexpr double doneText = 13;
    static constexpr double doneRoom = 80;
    static constexpr double bottomLine = 30;
    static constexpr double bottomWrapGap = 8;
    static constexpr double bottomWrapLine = 18;
    // The star over a GIF message: the tile's star, 8 from the top right corner.
    static constexpr int starInset = 8;
};

// The card of a custom emoji (over a message on the desktop, a sheet on the phone): the emoji, its pack's
// title and line, up to 8 of the pack's stickers, the copy and open buttons.
struct CustomEmojiCardMetrics {
    static constexpr int padding = 14;
    static constexpr int radius = 16;
    static constexpr int emoji = 52;
    static constexpr int preview = 28;
    static constexpr int previewMax = 8;
    static constexpr int previewSpacing = 6;
    static constexpr int spacing = 14;
    static constexpr int headSpacing = 12;
    static constexpr int lineSpacing = 4;
    static constexpr double titleText = 14.5;
    static constexpr int titleWeight = 500;
    static constexpr double titleLine = 1.55;
    static constexpr double lineText = 12.5;
    static constexpr int buttonSpacing = 8;
    static constexpr int sheetSide = 16;
    static constexpr int sheetSpacing = 6;
};

// The stickers tab of the settings: the own and added packs, the archive row and page, the hints with the
// default reaction and the suggestion choice, and the phone's pack rows.
struct StickerSettingsMetrics {
    static constexpr int loadingHeight = 60;
    static constexpr int loadingRing = 18;
    static constexpr int loadingTop = 20;
    static constexpr int spacing = 8;
    static constexpr int addedTop = 20;
    static constexpr int groupGap = 12;  // above the archive row and the hints
    static constexpr int packGap = 8;
    // The archive row: 10 round, 14 and 12 in, an 18 icon, the 14 label and count, a 16 caret.
    static constexpr double archiveRadius = 10;
    static constexpr int archiveInsetX = 14;
    static constexpr int archiveInsetY = 12;
    static constexpr int archiveSpacing = 10;
    static constexpr int archiveIcon = 18;
    static constexpr double archiveText = 14;
    static constexpr int archiveWeight = 500;
    static constexpr int archiveCaret = 16;
    // The default reaction: a 36 cell, 10 round, the reaction 22 in its middle.
    static constexpr int reactionCell = 36;
    static constexpr double reactionRadius = 10;
    static constexpr double reaction = 22;
    static constexpr int suggestWidth = 220;
    static constexpr int phoneSuggestWidth = 132;
    // The archive page: its back row (8 round, 4, 6 and 10 in, an 18 arrow, the 16 title) 16 above the boxes.
    static constexpr int archiveSpacingY = 16;
    static constexpr double backRadius = 8;
    static constexpr int backLeft = 4;
    static constexpr int backInsetY = 6;
    static constexpr int backRight = 10;
    static constexpr int backSpacing = 8;
    static constexpr int backIcon = 18;
    static constexpr double backText = 16;
    static constexpr int backWeight = 600;
    static constexpr int restoreHeight = 34;
    static constexpr int phoneRestoreHeight = 40;
    static constexpr int menuWidth = ui::MenuMetrics::width;
    // The phone's pack row: a card 12 round, at least 64 high, the first three stickers on 40 tiles 4 apart
    // (each 4 inside its 10 round tile), the 15 title over the meta.
    static constexpr double phoneCardRadius = 12;
    static constexpr int phoneCardHeight = 64;
    static constexpr int phoneCardLeft = 12;
    static constexpr int phoneCardInsetY = 10;
    static constexpr int phoneCardRight = 6;
    static constexpr int phoneCardSpacing = 12;
    static constexpr int phoneTiles = 3;
    static constexpr int phoneTile = 40;
    static constexpr int phoneTileGap = 4;
    static constexpr double phoneTileRadius = 10;
    static constexpr double phoneTileInset = 4;
    static constexpr double phoneTitleText = 15;
};

// The pack editor (a new pack or an edited one; a dialog on the desktop, a sheet on the phone): the head,
// the kind segments, the name and link fields, the drop row or the source buttons, the toggles, the
// sheet's note and bar, the sticker tiles.
struct PackEditorMetrics {
    static constexpr int spacing = 14;
    static constexpr int sheetSide = 16;
    static constexpr int sheetTop = 8;
    static constexpr int sheetSpacing = 12;
    static constexpr double headText = 19;
    static constexpr int headWeight = 500;
    static constexpr int close = 36;
    static constexpr int closeIcon = 18;
    // The kind segments: 32 high, 4 apart, 8 round, 10 in, a 15 icon 6 before the 13.5 label.
    static constexpr int segmentSpacing = 4;
    static constexpr int segmentHeight = 32;
    static constexpr double segmentRadius = 8;
    static constexpr int segmentInset = 10;
    static constexpr int segmentIconGap = 6;
    static constexpr int segmentIcon = 15;
    static constexpr double segmentText = 13.5;
    static constexpr int segmentWeight = 500;
    static constexpr int fieldSpacing = 12;
    static constexpr int linkFreeIcon = 16;
    // The drop row: at least 56 high, 10 round with a dashed outline, 16 and 10 in, an 18 upload icon 10
    // before its lines (the 13.5 drop text, the 12 formats 12 after it).
    static constexpr int dropHeight = 56;
    static constexpr double dropRadius = 10;
    static constexpr int dropInsetX = 16;
    static constexpr int dropInsetY = 10;
    static constexpr int dropSpacing = 10;
    static constexpr int dropIcon = 18;
    static constexpr double dropText = 13.5;
    static constexpr double formatsText = 12;
    static constexpr int formatsGap = 12;
    static constexpr int iconRowSpacing = 10;
    static constexpr int iconPreview = 32;
    static constexpr double iconText = 13.5;
    // A toggle row: the 14 label (15 on the phone) over the 12.5 hint, 12 before the switch.
    static constexpr int toggleSpacing = 12;
    static constexpr int toggleTextSpacing = 2;
    static constexpr double toggleText = 14;
    static constexpr double phoneToggleText = 15;
    static constexpr double hintText = 12.5;
    // The phone's note (2 in, 8 down, a 16 info icon 8 before it) and bar (16 in, 10 above, 10 apart).
    static constexpr int noteInsetX = 2;
    static constexpr int noteTop = 8;
    static constexpr int noteSpacing = 8;
    static constexpr int noteIcon = 16;
    static constexpr double noteText = 12.5;
    static constexpr double noteLine = 1.45;
    static constexpr int barSide = 16;
    static constexpr int barTop = 10;
    static constexpr int barSpacing = 10;
    // A source button: at least 60 high, 12 round and 12 and 10 in; a 36 tile (10 round) with the 19 icon,
    // the 15.5 title over the 12.5 hint, a 16 caret.
    static constexpr double sourceRadius = 12;
    static constexpr int sourceHeight = 60;
    static constexpr int sourceInsetX = 12;
    static constexpr int sourceInsetY = 10;
    static constexpr int sourceSpacing = 12;
    static constexpr int sourceTile = 36;
    static constexpr double sourceTileRadius = 10;
    static constexpr int sourceIcon = 19;
    static constexpr int sourceTextSpacing = 2;
    static constexpr double sourceTitleText = 15.5;
    static constexpr int sourceTitleWeight = 500;
    static constexpr double sourceHintText = 12.5;
    static constexpr int sourceCaret = 16;
    // A sticker's tile: 10 round; its busy ring 18 of 2, the attach glyph 20.
    static constexpr double tileRadius = 10;
    static constexpr int tileRing = 18;
    static constexpr double tileRingStroke = 2;
    static constexpr double tileIcon = 20;
    // The file rows: 10 round, 10 at the sides and 8 above and below; the list head's 11.5 captions.
    static constexpr int rowSide = 10;
    static constexpr int rowInsetY = 8;
    static constexpr double rowRadius = 10;
    static constexpr double listHeadText = 11.5;
    static constexpr int listHeadWeight = 500;
    static constexpr int fileTextSpacing = 2;
    static constexpr double statusText = 12;
    // The emoji field's smiley: a 22 button (6 round) with a 16 glyph 3 in.
    static constexpr int smiley = 22;
    static constexpr double smileyRadius = 6;
    static constexpr int smileyIcon = 16;
    // The phone's file row: a box 10 in, the 44 preview 12 before the file's texts (14), the fields 8
    // apart and at least 40 high (the name 14, the emoji 16).
    static constexpr int phoneRowInset = 10;
    static constexpr int phoneRowSpacing = 8;
    static constexpr int phonePreview = 44;
    static constexpr int phonePreviewGap = 12;
    static constexpr double phoneFileText = 14;
    static constexpr int fieldHeight = 40;
    static constexpr double nameFieldText = 14;
    static constexpr double emojiFieldText = 16;
    static constexpr int pairSpacing = 8;
    // The phone's emoji sheet: the picker 0.55 of the window (320 to 456, from 760 without a window).
    static constexpr int emojiSheetSpacing = 4;
    static constexpr double pickerShare = 0.55;
    static constexpr int pickerMin = 320;
    static constexpr int pickerMax = 456;
    static constexpr int pickerScreen = 760;
    // The icon chooser: 48 cells (10 round) with the 40 preview 4 in, 4 apart, 6 and 4 in.
    static constexpr int iconCell = 48;
    static constexpr double iconCellRadius = 10;
    static constexpr int iconFace = 40;
    static constexpr int iconFaceInset = 4;
    static constexpr int iconSpacing = 4;
    static constexpr int iconInsetX = 6;
    static constexpr int iconInsetY = 4;
};

// The dialog that turns a sticker pack into an emoji pack: its first four stickers 48 high over the text.
struct PackConvertMetrics {
    static constexpr int spacing = 14;
    static constexpr int preview = 48;
    static constexpr double bodyText = 13.5;
    static constexpr double bodyLine = 1.55;
    static constexpr int buttonsTop = 2;
    static constexpr int buttonSpacing = 10;
};

}  // namespace talemo::expressions
