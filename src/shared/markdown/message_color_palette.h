#pragma once

// The colours a message may carry (sent as a name in its "color" field) and what is derived from them:
// the paint of a swatch or bubble, an outline readable on a ground, the edge colour and the row tint.

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace talemo::markdown {

// The palette in picker order.
const QStringList& messageColorNames();
std::optional<QColor> messageColorBase(const QString& name);

// A three-colour gradient from centre-left to centre-right, rotated by pi/6 about the centre.
struct BubbleGradient {
    std::array<QColor, 3> colors;
    bool operator==(const BubbleGradient&) const = default;
    QLinearGradient forRect(const QRectF& rect) const;
};

struct BubblePaint {
    QColor fill;
    std::optional<BubbleGradient> gradient;
    bool operator==(const BubblePaint&) const = default;
};

struct BubbleOutline {
    QColor color;
    std::optional<BubbleGradient> gradient;
    bool operator==(const BubbleOutline&) const = default;
};

std::optional<BubblePaint> messageBubblePaint(const std::optional<QString>& name);
std::optional<BubbleOutline> messageBubbleOutline(const std::optional<QString>& name, const QColor& ground);
QColor bubbleOutlineInk(const QColor& colour, const QColor& ground);
// The colour with its OKLCH lightness moved by `shift` (clamped to 0..1); a shift of 0 returns it unchanged.
QColor shiftLightness(const QColor& colour, double shift);
// The smallest lightness shift (steps of 0.01, preferred direction first) at which every colour reaches 3:1
// against the ground; +-1 in the preferred direction when none does.
double outlineLightnessShift(const std::vector<QColor>& colours, const QColor& ground);
std::optional<QColor> messageEdgeColor(const std::optional<QString>& name);
std::optional<QColor> messageRowTint(const std::optional<QString>& name);

}  // namespace talemo::markdown
