#pragma once

// Where the voice channel view puts its tiles: the grid's cell boxes, the stage's boxes and a tile's rim.

#include <QColor>
#include <QRectF>
#include <vector>

namespace talemo::ui {
struct Tokens;
}

namespace talemo::calls {

// The cell boxes of a grid of `cells` cells in rows of `columns`, inside `area` (24 free on every side,
// 12 between cells and rows, rows and the block centred, 16:9 cells, one lone cell at most 1280 wide).
std::vector<QRectF> voiceGridCells(int cells, int columns, const QRectF& area);

// The stage: 24 free left and right, 20 on top; the strip (94.5 high, 12 under the stage) only when shown.
struct VoiceStageBoxes {
    QRectF stage;
    QRectF strip;  // empty when hidden
};
// `stripBar`: the height of the strip's scroll bar when its tiles overflow; the stage gives it up, so the
// strip and its bar stay inside the area.
VoiceStageBoxes voiceStageBoxes(const QRectF& area, bool stripShown, qreal stripBar = 0);
inline constexpr qreal kStripTileWidth = 168;
inline constexpr qreal kStripHeight = 94.5;
inline constexpr qreal kStripGap = 10;

struct TileRim {
    QColor colour;
    qreal width = 1;
    bool operator==(const TileRim&) const = default;
};
// Own live stream: the live colour at 0.55, 2 wide; speaking (not the stage stream): the accent, 2 wide;
// else the line colour, 1 wide.
TileRim voiceTileRim(const ui::Tokens& tokens, bool ownLive, bool speaking);

}  // namespace talemo::calls
