#pragma once

// The measures of the link previews: the card under a message (its texts, its media and the play cover of a
// video) and the lightbox that shows a preview's picture. Text sizes are pixel sizes; line heights are
// multiples of the size.

namespace talemo::chat {

// The card: 10 in on the sides and 8 above and below, its parts 8 apart, 376 wide where no width is given.
struct LinkPreviewCardMetrics {
    static constexpr int padH = 10;
    static constexpr int padV = 8;
    static constexpr int gap = 8;
    static constexpr int preferredWidth = 376;
    static constexpr double lineHeight = 1.38;
    static constexpr double siteText = 11;  // the site and the video's author
    static constexpr double titleText = 13;
    static constexpr int titleLines = 2;
    static constexpr double descriptionText = 12.5;
    static constexpr int descriptionLines = 3;
    static constexpr int radius = 14;
    static constexpr double mineTint = 0.12;  // the accent the user's own card is tinted with
    static constexpr int mediaRadius = 10;
    // A bare image: at most 360 by 300, rounded 8.
    static constexpr int imageMaxWidth = 360;
    static constexpr int imageMaxHeight = 300;
    static constexpr int imageRadius = 8;
    // A small picture (up to 255 wide) shows at most 80 square; a large one no flatter than 376 by 220.
    static constexpr int smallPictureMax = 255;
    static constexpr double smallPictureBox = 80;
    static constexpr double flattestWidth = 376;
    static constexpr double flattestHeight = 220;
    // A video's cover: the 56 play disc with its 40 glyph, and the start time on a plate 8 from the corner.
    static constexpr int playDisc = 56;
    static constexpr int playGlyph = 40;
    static constexpr int shadeAlpha = 178;
    static constexpr double startText = 12;
    static constexpr int plateInset = 8;
    static constexpr int platePadH = 6;
    static constexpr int platePadV = 2;
    static constexpr int plateRadius = 4;
};

// The lightbox: the picture 48 clear of the window's edges, a 36 close button.
struct LinkLightboxMetrics {
    static constexpr int margin = 48;
    static constexpr int close = 36;
    static constexpr int closeGlyph = 20;
    static constexpr int closeInset = 16;  // from the window's top right
    static constexpr int closeHoverAlpha = 40;
};

}  // namespace talemo::chat
