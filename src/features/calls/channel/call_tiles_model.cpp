#include "features/calls/channel/call_tiles_model.h"

#include <algorithm>

#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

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

VoiceStageBoxes voiceStageBoxes(const QRectF& area, bool stripShown, qreal stripBar) {
    VoiceStageBoxes boxes;
    const qreal left = area.left() + 24, right = area.right() - 24, top = area.top() + 20;
    const qreal stripReserve = stripShown ? 12 + kStripHeight + stripBar : 0;
    boxes.stage = QRectF(QPointF(left, top), QPointF(right, std::max(top, area.bottom() - stripReserve)));
    if (stripShown) boxes.strip = QRectF(left, boxes.stage.bottom() + 12, right - left, kStripHeight);
    return boxes;
}

TileRim voiceTileRim(const ui::Tokens& t, bool ownLive, bool speaking) {
    if (ownLive) return {ui::tint(t.danger, 0.55), 2};
    if (speaking) return {t.accent, 2};
    return {t.divider, 1};
}

}  // namespace talemo::calls
