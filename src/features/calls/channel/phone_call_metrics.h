#pragma once

// The measures of the phone layouts of the voice channel view: the grid, the focused stage with its strip
// and toggle pill, and the phone call tile (`PhoneCallTileMetrics::of(compact)` for the strip's tiles).

namespace talemo::calls {

struct PhoneCallLayoutMetrics {
    static constexpr int gridMargin = 12;      // around the grid
    static constexpr int gap = 8;              // between tiles and rows; the stage's margin
    static constexpr int loneTileMost = 1280;  // one tile alone is at most this wide
    static constexpr int stripHeight = 84;
    static constexpr int pillRadius = 14;  // the strip's toggle
    static constexpr int pillLeft = 10;
    static constexpr int pillRight = 12;
    static constexpr int pillTop = 5;  // and bottom
    static constexpr int pillGap = 5;  // caret to label
    static constexpr int pillCaret = 14;
    static constexpr double pillTextSize = 12;
    static constexpr int pillLeastWidth = 40;
    static constexpr int pillLeastHeight = 28;
};

struct PhoneCallTileMetrics {
    int avatar;          // the centred avatar's diameter
    int poppedOutGlyph;  // the "open in new window" glyph
    double nameAlpha;    // the name pill's black fill
    int nameRadius;      // the name pill's corners (-1: fully rounded)
    int nameLeft;        // the name pill's left padding
    int nameWeight;

    static constexpr int radius = 12;        // the tile's corners
    static constexpr int inset = 8;          // the overlays from the tile's edges
    static constexpr int centerGap = 10;     // between the placeholder's parts
    static constexpr int popInExtraGap = 2;  // with centerGap, the text to the pop-in button
    static constexpr double poppedOutSize = 13;
    static constexpr int spinner = 20;
    static constexpr double waitingSize = 12;
    static constexpr int offerGap = 8;  // the own hidden stream's text to its button
    static constexpr double offerTextSize = 14;
    // The name pill.
    static constexpr int nameRight = 8;
    static constexpr int nameTop = 3;  // and bottom
    static constexpr int nameGap = 4;  // between its items (the avatar adds as much again)
    static constexpr int nameAvatar = 20;
    static constexpr int nameGlyph = 13;
    static constexpr double nameSize = 12;
    static constexpr int nameMost = 140;
    static constexpr int bars = 12;  // the speaking bars
    static constexpr int barWidth = 2;
    static constexpr int barGap = 2;
    // The live row and the own stream clock.
    static constexpr int liveGap = 6;
    static constexpr double clockSize = 10.5;
    // The controls row and its buttons.
    static constexpr int controlsGap = 6;
    static constexpr int buttonRadius = 8;  // pill buttons
    static constexpr int buttonPadding = 8;
    static constexpr int buttonGap = 4;
    static constexpr int buttonHeight = 26;  // at least
    static constexpr int buttonGlyph = 16;
    static constexpr double buttonTextSize = 11;
    static constexpr int plateButton = 30;  // the glyph plates, square
    static constexpr int plateRadius = 14;
    static constexpr int iconPillWidth = 30;  // the fullscreen and more pills
    static constexpr int iconPillHeight = 26;
    static constexpr int labelLeft = 6;  // the preset plate
    static constexpr int labelTop = 3;
    static constexpr int labelRadius = 6;
    static constexpr double labelSize = 10.5;
    // The viewers plate.
    static constexpr int viewersSide = 8;
    static constexpr int viewersTop = 3;
    static constexpr int viewersGap = 7;
    static constexpr int viewersEye = 13;
    static constexpr int viewerAvatar = 20;
    static constexpr int viewerStep = 14;   // each avatar right of the previous
    static constexpr int viewersShown = 3;  // avatars on the plate at most
    static constexpr int viewerRing = 2;    // the dark ring standing out of each avatar
    static constexpr double viewerRingOpacity = 0.5;
    static constexpr double viewersSize = 12;

    static constexpr PhoneCallTileMetrics of(bool compact) {
        return compact ? PhoneCallTileMetrics{36, 18, 0.55, 8, 6, 600}
                       : PhoneCallTileMetrics{64, 22, 0.45, -1, 4, 400};
    }
};

}  // namespace talemo::calls
