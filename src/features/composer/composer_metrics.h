#pragma once

// The measures of the composer's desktop screens: the composer's rows and capsule, its attachment tiles and
// suggestions, the format bar, the colour panel, the command hint, the voice take's hint and the drop
// region. Text sizes are pixel sizes; line heights are multiples of the size.

namespace talemo::composer {

// The composer: a column 16 from the sides and the bottom, its rows 8 apart.
struct ComposerMetrics {
    static constexpr int side = 16;
    static constexpr int bottom = 16;
    static constexpr int rowGap = 8;  // between the column's rows, the input row's pieces and the tiles
    // The context bar over the capsule (the message replied to or edited).
    static constexpr int bannerHeight = 36;
    static constexpr int bannerLeft = 12;
    static constexpr int bannerRight = 6;
    static constexpr int bannerSpacing = 10;
    static constexpr int bannerIcon = 14;
    static constexpr int bannerClose = 24;
    static constexpr int bannerCloseIcon = 14;
    static constexpr double bannerText = 13;
    static constexpr int barRadius = 10;  // the context bar, the tiles and the suggestions
    static constexpr double uploadErrorText = 12;
    static constexpr double counterText = 11;
    // The capsule: 44 high (the compact row's 40), rounded up to 22.
    static constexpr int capsuleHeight = 44;
    static constexpr int compactCapsuleHeight = 40;
    static constexpr int capsuleRadius = 22;
    static constexpr int capsuleLeft = 16;
    static constexpr int capsuleRight = 4;
    static constexpr int compactSide = 3;       // inside the compact capsule, beside its buttons
    static constexpr int compactBareLeft = 14;  // the compact capsule's left without an attach button
    static constexpr int buttonLift = 3;        // the buttons stand this far above the capsule's bottom
    static constexpr int attachGap = 4;         // the compact row's attach button to the field
    static constexpr int fieldGap = 8;          // from the field to the trailing buttons
    static constexpr int compactFieldGap = 4;
    static constexpr int trailingGap = 4;  // between the trailing buttons
    static constexpr int compactTrailingGap = 2;
    static constexpr int sendGap = 2;  // the compact row's send button after the others
    // The round buttons: their face and glyph.
    static constexpr int button = 36;
    static constexpr double buttonGlyph = 21;
    static constexpr int compactButton = 32;
    static constexpr double compactButtonGlyph = 19;
    static constexpr int attach = 44;
    static constexpr double attachGlyph = 22;
    static constexpr int send = 44;
    static constexpr int compactSend = 32;
    static constexpr double sendGlyph = 20;  // on the 44 face; smaller faces scale it
    static constexpr int voice = 44;         // the record button
    static constexpr int compactVoice = 40;
    // The compact field: one line of 14 on 1.4 lines, centred in the 40 high capsule, padded at most 9.
    static constexpr double compactText = 14;
    static constexpr double compactLineHeight = 1.4;
    static constexpr int compactMaxPadding = 9;
};

// An attachment tile: 220 by 72, a picture's 96 wide.
struct ComposerTileMetrics {
    static constexpr int width = 220;
    static constexpr int pictureWidth = 96;
    static constexpr int height = 72;
    static constexpr int decodedWidth = 192;  // a picture decoded at twice the tile's width
    static constexpr int left = 10;
    static constexpr int vertical = 8;
    static constexpr int right = 6;
    static constexpr int spacing = 8;
    static constexpr int icon = 22;  // the file's kind, and the failed upload's mark
    static constexpr int ring = 26;
    static constexpr double ringStroke = 2.5;
    static constexpr int textGap = 2;  // between the name and the size
    static constexpr double nameText = 13;
    static constexpr double pictureNameText = 11;
    static constexpr double sizeText = 11;
    static constexpr int remove = 22;
    static constexpr double removeGlyph = 14;
    static constexpr int shade = 30;  // the dark shade along a picture's bottom
    static constexpr int shadeAlpha = 150;
};

// The mention and channel suggestions: up to six rows of 32 in a 280 wide card.
struct ComposerSuggestionsMetrics {
    static constexpr int padding = 6;
    static constexpr int width = 280;
    static constexpr int rowWidth = 268;
    static constexpr int rowHeight = 32;
    static constexpr int rowRadius = 6;
    static constexpr int rowSide = 10;
    static constexpr int rowSpacing = 8;
    static constexpr int visibleRows = 6;
    static constexpr int icon = 14;
    static constexpr int dot = 8;
    static constexpr double labelText = 14;
    static constexpr double captionText = 12;
    static constexpr int captionMaxWidth = 110;
    static constexpr int hoverAlpha = 30;  // the row's grey ground while hovered or highlighted
};

// The format bar over a selection.
struct ComposerFormatBarMetrics {
    static constexpr int height = 36;
    static constexpr int padding = 3;
    static constexpr int dividerGap = 3;  // either side of a divider
    static constexpr int dividerHeight = 16;
    static constexpr int button = 30;
    static constexpr int buttonRadius = 6;
    static constexpr int glyph = 16;
    static constexpr int radius = 10;
    static constexpr int shadowRadius = 10;
    static constexpr double activeTint = 0.14;  // the accent over the surface for an active format
    static constexpr double hoverTint = 0.07;   // the text over the surface while hovered
    static constexpr int selectionGap = 8;      // from the selection's line, and the least room above it
};

// The colour panel: swatches of 30 in cells of 38, six a row.
struct MessageColorPanelMetrics {
    static constexpr int padding = 14;
    static constexpr int spacing = 12;
    static constexpr int headerSpacing = 8;
    static constexpr double titleText = 13.5;
    static constexpr double resetText = 12;
    static constexpr double hintText = 12;
    static constexpr int resetRadius = 6;
    static constexpr int resetMaxWidth = 140;
    static constexpr int resetPaddingH = 4;
    static constexpr int resetPaddingV = 2;
    static constexpr int gridSpacing = 10;
    static constexpr int columns = 6;
    static constexpr int cell = 38;
    static constexpr int cellRadius = 19;
    static constexpr int swatchInset = 4;  // the swatch's circle inside its cell
    static constexpr int swatch = 30;
    static constexpr int noneIcon = 15;
    static constexpr int noneIconBox = 16;
    static constexpr int noneIconAt = 11;
    static constexpr int radius = 12;
};

// The command hint over the field: one 36 high button in a 300 wide card.
struct ComposerSlashMetrics {
    static constexpr int width = 300;
    static constexpr int buttonHeight = 36;
    static constexpr int padding = 6;  // around the button
    static constexpr int radius = 10;
    static constexpr int buttonRadius = 6;
    static constexpr int icon = 14;
    static constexpr double commandText = 13.5;
    static constexpr double hintText = 12;
    static constexpr int side = 10;    // the icon from the button's left edge, the hint from its right
    static constexpr int textGap = 8;  // from the icon to the command, and from the command to the hint
};

// The voice take: its hint card and the record button's lock.
struct ComposerVoiceMetrics {
    static constexpr int hintPaddingH = 14;
    static constexpr int hintPaddingV = 9;
    static constexpr int hintLineGap = 2;
    static constexpr double hintTitleText = 13.5;
    static constexpr double hintSubtitleText = 12.5;
    static constexpr int hintRadius = 8;
    static constexpr int micIcon = 20;
    static constexpr int lockWidth = 44;
    static constexpr int lockHeight = 78;
    static constexpr int lockGap = 8;  // from the button's top to the lock
    static constexpr int hintGap = 8;  // the hint card over its anchor
};

// The drop region over a chat while files are dragged in.
struct ChatDropRegionMetrics {
    static constexpr double titleText = 15;
    static constexpr int radius = 14;
    static constexpr int paddingV = 24;  // above the icon and below the text
    static constexpr int paddingH = 28;  // either side of the text
    static constexpr int icon = 32;
    static constexpr int textGap = 12;  // from the icon to the text
    static constexpr int leastTextWidth = 120;
    static constexpr int windowSide = 24;  // the card kept this far from the region's sides
};

// The phone's composer dock: the context card over the row of the attach button, the field's card and the
// send slot, and the floating microphone or record circle at its bottom right.
struct PhoneComposerDockMetrics {
    static constexpr int contentMax = 402;  // the dock's content, centred in a wider window
    static constexpr int radius = 8;        // the field's card, the tiles, the hint and the framed attach
    // The idle row: 8 from the sides and the top, its pieces 6 apart.
    static constexpr int inset = 8;
    static constexpr int spacing = 6;
    static constexpr int control = 44;  // the attach button, the send slot, the microphone, the close buttons
    static constexpr int attachGlyph = 23;
    static constexpr int attachOpenGlyph = 22;  // the cross while the attach menu is open
    static constexpr int cardHeight = 44;
    static constexpr int cardLeft = 14;
    static constexpr int cardRight = 2;
    static constexpr int emoji = 40;
    static constexpr int emojiGlyph = 22;
    static constexpr double counterText = 11;
    static constexpr int counterFrom = 3900;  // characters
    static constexpr double uploadErrorText = 12;
    // The microphone hint.
    static constexpr int hintPaddingH = 14;
    static constexpr int hintPaddingV = 9;
    static constexpr double hintText = 13.5;
    static constexpr int hintGap = 8;  // from the window's right, and over the dock
    // The context card's tiles: 58 square, an icon of 24 (the add tile's plus 22), a ring of 26.
    static constexpr int tile = 58;
    static constexpr int tileIcon = 24;
    static constexpr int tileAddIcon = 22;
    static constexpr int tilePicture = 116;  // a picture decoded at twice the tile
    static constexpr int tileRing = 26;
    static constexpr double tileRingStroke = 2.5;
    static constexpr double dash = 4;  // the add tile's outline
    static constexpr double dashGap = 3;
    static constexpr int remove = 20;
    static constexpr int removeGlyph = 11;
    // The context entries (editing, replying): 26 in, the icon 36 from the texts.
    static constexpr int entryLeft = 26;
    static constexpr int entryTop = 9;
    static constexpr int entryBottom = 8;
    static constexpr int entryIcon = 18;
    static constexpr int entryIconGap = 36;
    static constexpr double entryTitleText = 12.5;
    static constexpr double entryBodyText = 13;
    static constexpr double entryLineHeight = 1.55;
    static constexpr int closeGlyph = 16;
    static constexpr int ruleSide = 12;  // the divider between entries, in from both sides
    // The floating control: the microphone's glyph, the record circle's box and its offsets.
    static constexpr int micGlyph = 24;
    static constexpr int micGlyphAt = 10;
    static constexpr int circleBox = 64;
    static constexpr int floatRight = 8;   // the microphone from the content's right
    static constexpr int takeRight = 16;   // the circle's right during a take
    static constexpr int takeLift = 8;     // the circle above the inset during a take
    static constexpr int dragCommit = 80;  // a drag this far left discards, this far up locks
    // The lock over the circle: 44 by 78, 26 from the right, 154 over the dock's bottom, rising 24 with the
    // drag.
    static constexpr int lockRight = 26;
    static constexpr int lockWidth = 44;
    static constexpr int lockHeight = 78;
    static constexpr int lockRise = 154;
    static constexpr int lockTravel = 24;
    static constexpr int voiceBarLift = 56;  // the room a voice bar takes over the dock
    static constexpr int videoNoteStage = 148;
};

// The phone's attach menu: rows of 46, the colour row's 18 swatch.
struct PhoneAttachMenuMetrics {
    static constexpr int rowHeight = 46;
    static constexpr int swatch = 18;
};

}  // namespace talemo::composer
