#pragma once

// The measures of a call tile: a desktop tile of the grid or the stage, and a compact one of the strip
// (`CallTileMetrics::of(compact)`), with the plates drawn over the stage's stream.

namespace talemo::calls {

struct CallTileMetrics {
    int inset;       // the plates, the live pill and the corner buttons from the tile's edges
    int radius;      // the tile's corners
    int ring;        // the speaking ring's distance from the avatar
    int avatarMost;  // the avatar's largest diameter
    // The name plate.
    int plateHeight;
    int platePadding;  // left and right
    int plateGap;      // before each mark
    double plateNameSize;
    int plateMark;  // the muted or deafened mark
    // The watch button.
    int watchHeight;
    int watchRadius;
    int watchPadding;
    double watchTextSize;

    static constexpr int avatarLeast = 8;
    static constexpr double avatarShare = 0.6;  // of the tile's shorter side
    static constexpr int ringWidth = 2;         // the accent ring beyond the band of tile colour
    static constexpr int speakingRepaint = 8;   // around the avatar, what a speaking change repaints
    static constexpr int hostIcon = 13;
    static constexpr int viewerIcon = 12;
    static constexpr int nameSlack = 2;  // added to a measured name
    static constexpr double waitingSize = 12;
    static constexpr int waitingHeight = 20;
    static constexpr double scrimAlpha = 0.45;  // the ground over an offered or ended stream's avatar
    static constexpr double offerTitleSize = 15;
    static constexpr int offerTitleGap = 10;  // between the offer's title and its button
    static constexpr int changeMs = 150;      // reveal, rim and ring changes
    static constexpr int cornerGap = 6;       // between the corner buttons
    static constexpr int cornerButton = 30;
    static constexpr int cornerRadius = 8;
    static constexpr int cornerIcon = 16;
    // The stage's "who" plate.
    static constexpr int stagePlateHeight = 28;
    static constexpr int whoLeft = 4;
    static constexpr int whoRight = 10;
    static constexpr int whoGap = 8;
    static constexpr int whoAvatar = 20;
    static constexpr double whoNameSize = 13;
    static constexpr int whoNameMost = 220;
    // The stage's meta pill.
    static constexpr int metaPadding = 10;
    static constexpr int metaEye = 14;
    static constexpr int metaGap = 6;
    static constexpr double metaTextSize = 12.5;
    static constexpr int metaTailMost = 260;

    static constexpr CallTileMetrics of(bool compact) {
        return compact ? CallTileMetrics{6, 8, 3, 40, 22, 8, 5, 11.5, 12, 24, 12, 10, 12}
                       : CallTileMetrics{12, 14, 4, 84, 28, 10, 6, 13, 14, 32, 16, 14, 13};
    }
};

}  // namespace talemo::calls
