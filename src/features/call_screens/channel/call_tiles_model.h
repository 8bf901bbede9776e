#pragma once

// What the voice channel view shows, as plain values: the tiles of the people in a channel, the grid's
// plan and cell boxes, the stage's boxes and the rim of a tile.

#include <QColor>
#include <QRectF>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"

namespace talemo::ui {
struct Tokens;
}

namespace talemo::call_screens {

enum class VoiceTileKind { stream, streamPreview, streamEnded, video, avatar };

// "stream", "streamPreview" ...
QString voiceTileKindName(VoiceTileKind kind);

struct VoiceTileModel {
    contracts::VoiceParticipant participant;
    VoiceTileKind kind = VoiceTileKind::avatar;
    const QString& userId() const { return participant.userId; }
    bool operator==(const VoiceTileModel&) const = default;
};

// One tile per stream (watched or offered) or ended stream, then one for the camera or, without it, the
// avatar (no second tile for someone who streams with the camera off); ordered stream and ended first,
// then cameras, offered streams, avatars, each rank in presence order.
std::vector<VoiceTileModel> createVoiceTileModels(
    const std::vector<contracts::VoiceParticipant>& participants, const QSet<QString>& watched,
    bool ownStreamShown, const std::optional<QString>& selfId, const QSet<QString>& endedStreams = {});

struct VoiceGridPlan {
    int cellCount = 0;
    int columns = 2;
    bool inviteShown = false;
};
VoiceGridPlan voiceGridPlan(bool inviteWanted, bool anybodyStreams, int tiles);

// The cell boxes of a grid of `cells` cells in rows of `columns`, inside `area` (24 free on every side,
// 12 between cells and rows, rows and the block centred, 16:9 cells, one lone cell at most 1280 wide).
std::vector<QRectF> voiceGridCells(int cells, int columns, const QRectF& area);

// The stage: 24 free left and right, 20 on top; the strip (94.5 high, 12 under the stage) only when shown.
struct VoiceStageBoxes {
    QRectF stage;
    QRectF strip;  // empty when hidden
};
VoiceStageBoxes voiceStageBoxes(const QRectF& area, bool stripShown);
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

}  // namespace talemo::call_screens
