#pragma once

// The rules of the phone voice channel page that need no widget: the landscape tile block, the fold of the
// landscape button rail, what the stage shows, which body the portrait page shows, the channel chat's mark,
// and the corner a dragged picture-in-picture settles in.

#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"

namespace talemo::calls {

// The landscape tiles: columns and rows, each tile's size and the width of the whole block.
struct PhoneTileBlock {
    int columns = 1;
    int rows = 1;
    int tileWidth = 0;
    int tileHeight = 0;
    double blockWidth = 0;
    bool operator==(const PhoneTileBlock&) const = default;
};
// `people` tiles at 16:9 in a body of maxWidth × maxHeight: 2 free around, 8 between tiles; one column for
// one person, three above four, else two; a height rounded up that would overflow is one less.
PhoneTileBlock phoneTileBlock(double maxWidth, double maxHeight, int people);

// The buttons the landscape rail leaves to its menu.
struct RailFold {
    bool camera = false;
    bool screen = false;
    bool afk = false;
    bool any() const { return camera || screen || afk; }
    int count() const { return int(camera) + int(screen) + int(afk); }
    bool operator==(const RailFold&) const = default;
};
struct RailLayout {
    RailFold fold = {};
    int gap = 10;
    bool operator==(const RailLayout&) const = default;
};
// The least folding (camera, then screen, then away: never away while the user is away) and the wider
// gap (10, else 5) with which seven 48 buttons less the folded ones and 64 of padding fit in `height`;
// the last fold tried with gap 5 when nothing fits.
RailLayout phoneRailLayout(bool afk, double height);

// What the stage of the page shows, as indices into the participants (none: nothing of that kind).
struct PhoneStage {
    std::optional<std::size_t> live = std::nullopt;    // a stream the user sees
    std::optional<std::size_t> ended = std::nullopt;   // the focused stream that just ended
    std::optional<std::size_t> camera = std::nullopt;  // the focused camera
    // The one that may fill the screen: the live stream, else the camera; an ended stream never does.
    std::optional<std::size_t> fullscreenSubject() const { return live ? live : camera; }
    bool operator==(const PhoneStage&) const = default;
};
struct PhoneStageFacts {
    std::optional<QString> focused = std::nullopt;  // the voice state's focused stream user
    std::optional<QString> selfId = std::nullopt;
    QSet<QString> watched = {};
    QSet<QString> ended = {};
    bool ownStreamShown = false;
    bool ownCameraOn = false;  // the own camera state, which stands for the user's record
};
PhoneStage phoneStageOf(const std::vector<contracts::VoiceParticipant>& participants,
                        const PhoneStageFacts& f);

// The portrait page's body, first that holds: the call room's alone card, the stage, the overview grid,
// the notice of people hidden inside.
enum class PhonePortraitBody { aloneCard, stage, grid, hiddenInside };
struct PhoneBodyFacts {
    bool callRoom = false;
    bool joinedHere = false;
    bool stage = false;           // a live, ended or camera stage participant
    bool liveStage = false;       // a live stream on the stage
    bool onlySelfInside = false;  // the only participant is the user
    int participants = 0;
    int headcount = 0;
};
PhonePortraitBody phonePortraitBodyOf(const PhoneBodyFacts& f);

// The channel chat button's mark: the mentions badge, the unread dot (not in a muted channel), or none.
enum class PhoneChatMark { none, dot, mentions };
PhoneChatMark phoneChatMarkOf(int unread, int mentions, bool muted);

// The corners a picture-in-picture rests in.
enum class PipCorner { topLeft, topRight, bottomLeft, bottomRight };
// The corner of the quarter of `area` that holds `point`; a point on a half line goes right or down.
PipCorner nearestPipCorner(QPointF point, QSizeF area);

}  // namespace talemo::calls
