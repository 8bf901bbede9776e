#include "features/calls/phone_voice_layout.h"

#include <algorithm>
#include <cmath>

namespace talemo::calls {

namespace {
constexpr double kTileGap = 8;
constexpr double kBodyFree = 4;
constexpr int kRailButton = 48;
constexpr int kRailPadding = 64;
constexpr int kRailButtons = 7;  // mic, sound, away, camera, screen, menu, leave
}  // namespace

PhoneTileBlock phoneTileBlock(double maxWidth, double maxHeight, int people) {
    const double w = maxWidth - kBodyFree;
    const double h = maxHeight - kBodyFree;
    PhoneTileBlock b;
    b.columns = people == 1 ? 1 : people > 4 ? 3 : 2;
    b.rows = std::max(1, int(std::ceil(double(people) / b.columns)));
    const double byWidth = (w - (b.columns - 1) * kTileGap) / b.columns;
    const double byHeight = (h - (b.rows - 1) * kTileGap) / b.rows * 16.0 / 9.0;
    b.tileWidth = int(std::floor(std::max(0.0, std::min(byWidth, byHeight))));
    b.tileHeight = int(std::round(b.tileWidth * 9.0 / 16.0));  // halves away from zero
    if (b.rows * b.tileHeight + (b.rows - 1) * kTileGap > h) b.tileHeight -= 1;
    b.tileHeight = std::max(0, b.tileHeight);  // a body too small for any tile
    b.blockWidth = people >= 1 ? b.columns * b.tileWidth + (b.columns - 1) * kTileGap : w;
    return b;
}

RailLayout phoneRailLayout(bool afk, double height) {
    const RailFold candidates[] = {{},
                                   {.camera = true},
                                   {.camera = true, .screen = true},
                                   {.camera = true, .screen = true, .afk = true}};
    const int tried = afk ? 3 : 4;
    for (int i = 0; i < tried; ++i) {
        const int shown = kRailButtons - candidates[i].count();
        for (const int gap : {10, 5}) {
            const double needed = shown * kRailButton + (shown - 1) * gap + kRailPadding;
            if (needed <= height) return {candidates[i], gap};
        }
    }
    return {candidates[tried - 1], 5};
}

PhoneStage phoneStageOf(const std::vector<contracts::VoiceParticipant>& participants,
                        const PhoneStageFacts& f) {
    const auto first = [&](auto&& pred) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < participants.size(); ++i)
            if (pred(participants[i])) return i;
        return std::nullopt;
    };
    const auto streams = [&](const QString& id) {
        return first([&](const contracts::VoiceParticipant& p) { return p.userId == id && p.streaming; })
            .has_value();
    };
    std::optional<QString> stageUser;
    const auto& F = f.focused;
    if (F && (f.watched.contains(*F) || (f.selfId && *F == *f.selfId && f.ownStreamShown)) && streams(*F)) {
        stageUser = F;
    } else if (f.watched.size() == 1 && streams(*f.watched.begin())) {
        stageUser = *f.watched.begin();
    }
    PhoneStage stage;
    if (stageUser)
        stage.live = first([&](const contracts::VoiceParticipant& p) { return p.userId == *stageUser; });
    if (!stage.live && F)
        stage.ended = first([&](const contracts::VoiceParticipant& p) {
            return p.userId == *F && !p.streaming && f.ended.contains(p.userId);
        });
    if (!stage.live && !stage.ended && F)
        stage.camera = first([&](const contracts::VoiceParticipant& p) {
            const bool self = f.selfId && p.userId == *f.selfId;
            return p.userId == *F && !p.streaming && (self ? f.ownCameraOn : p.videoOn);
        });
    return stage;
}

PhonePortraitBody phonePortraitBodyOf(const PhoneBodyFacts& f) {
    if (f.callRoom && f.joinedHere && !f.liveStage && f.participants == 1 && f.onlySelfInside)
        return PhonePortraitBody::aloneCard;
    if (f.stage) return PhonePortraitBody::stage;
    if (f.joinedHere || f.participants > 0 || f.headcount < 1) return PhonePortraitBody::grid;
    return PhonePortraitBody::hiddenInside;
}

PhoneChatMark phoneChatMarkOf(int unread, int mentions, bool muted) {
    if (mentions >= 1) return PhoneChatMark::mentions;
    if (unread >= 1 && !muted) return PhoneChatMark::dot;
    return PhoneChatMark::none;
}

PipCorner nearestPipCorner(QPointF point, QSizeF area) {
    // Written as "less than" so that a point on a half line (or a comparison with NaN) goes right or down.
    const bool left = point.x() < area.width() / 2;
    const bool top = point.y() < area.height() / 2;
    if (top) return left ? PipCorner::topLeft : PipCorner::topRight;
    return left ? PipCorner::bottomLeft : PipCorner::bottomRight;
}

}  // namespace talemo::calls
