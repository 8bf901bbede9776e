#include "features/call_screens/channel/call_tiles_model.h"

#include <algorithm>

#include "shared/widgets/kit/tokens.h"

namespace talemo::call_screens {

QString voiceTileKindName(VoiceTileKind kind) {
    switch (kind) {
        case VoiceTileKind::stream:
            return QStringLiteral("stream");
        case VoiceTileKind::streamPreview:
            return QStringLiteral("streamPreview");
        case VoiceTileKind::streamEnded:
            return QStringLiteral("streamEnded");
        case VoiceTileKind::video:
            return QStringLiteral("video");
        case VoiceTileKind::avatar:
            return QStringLiteral("avatar");
    }
    return {};
}

namespace {
int tileRank(VoiceTileKind kind) {
    switch (kind) {
        case VoiceTileKind::stream:
        case VoiceTileKind::streamEnded:
            return 0;
        case VoiceTileKind::video:
            return 1;
        case VoiceTileKind::streamPreview:
            return 2;
        case VoiceTileKind::avatar:
            return 3;
    }
    return 3;
}
}  // namespace

std::vector<VoiceTileModel> createVoiceTileModels(
    const std::vector<contracts::VoiceParticipant>& participants, const QSet<QString>& watched,
    bool ownStreamShown, const std::optional<QString>& selfId, const QSet<QString>& endedStreams) {
    std::vector<VoiceTileModel> out;
    out.reserve(participants.size() + 2);
    for (const auto& p : participants) {
        const bool self = selfId && p.userId == *selfId;
        const bool shown = self ? ownStreamShown : watched.contains(p.userId);
        if (!p.streaming && endedStreams.contains(p.userId)) out.push_back({p, VoiceTileKind::streamEnded});
        if (p.streaming) out.push_back({p, shown ? VoiceTileKind::stream : VoiceTileKind::streamPreview});
        if (p.videoOn)
            out.push_back({p, VoiceTileKind::video});
        else if (!p.streaming)
            out.push_back({p, VoiceTileKind::avatar});
    }
    std::stable_sort(out.begin(), out.end(), [](const VoiceTileModel& a, const VoiceTileModel& b) {
        return tileRank(a.kind) < tileRank(b.kind);
    });
    return out;
}

VoiceGridPlan voiceGridPlan(bool inviteWanted, bool anybodyStreams, int tiles) {
    VoiceGridPlan plan;
    plan.inviteShown = tiles > 0 && inviteWanted && !anybodyStreams;
    plan.cellCount = tiles + (plan.inviteShown ? 1 : 0);
    plan.columns = tiles < 5 ? 2 : tiles < 10 ? 3 : 4;
    return plan;
}

std::vector<QRectF> voiceGridCells(int cells, int columns, const QRectF& area) {
    std::vector<QRectF> out;
    if (cells <= 0 || columns <= 0) return out;
    constexpr qreal pad = 24, gap = 12;
    const qreal w = area.width() - 2 * pad, h = area.height() - 2 * pad;
    const int rows = (cells + columns - 1) / columns;
    const int longest = std::min(cells, columns);
    qreal cellW = std::min((w - gap * (longest - 1)) / longest, (h - gap * (rows - 1)) / rows * 16.0 / 9.0);
    cellW = std::max<qreal>(0, cellW);
    if (rows == 1 && cells == 1) cellW = std::min<qreal>(cellW, 1280);
    const qreal cellH = cellW * 9.0 / 16.0;
    const qreal blockH = rows * cellH + (rows - 1) * gap;
    qreal y = area.top() + pad + (h - blockH) / 2;
    out.reserve(static_cast<std::size_t>(cells));
    for (int r = 0; r < rows; ++r) {
        const int inRow = std::min(columns, cells - r * columns);
        const qreal rowW = inRow * cellW + (inRow - 1) * gap;
        qreal x = area.left() + pad + (w - rowW) / 2;
        for (int c = 0; c < inRow; ++c) {
            out.emplace_back(x, y, cellW, cellH);
            x += cellW + gap;
        }
        y += cellH + gap;
    }
    return out;
}

VoiceStageBoxes voiceStageBoxes(const QRectF& area, bool stripShown) {
    VoiceStageBoxes boxes;
    const qreal left = area.left() + 24, right = area.right() - 24, top = area.top() + 20;
    const qreal stripReserve = stripShown ? 12 + kStripHeight : 0;
    boxes.stage = QRectF(QPointF(left, top), QPointF(right, std::max(top, area.bottom() - stripReserve)));
    if (stripShown) boxes.strip = QRectF(left, boxes.stage.bottom() + 12, right - left, kStripHeight);
    return boxes;
}

TileRim voiceTileRim(const ui::Tokens& t, bool ownLive, bool speaking) {
    if (ownLive) return {ui::tint(t.danger, 0.55), 2};
    if (speaking) return {t.accent, 2};
    return {t.divider, 1};
}

}  // namespace talemo::call_screens
