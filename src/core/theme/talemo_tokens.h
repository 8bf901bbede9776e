#pragma once

// The theme token set: the scheme steps and the composite values (glass surfaces, shadows, the window
// gradient) that every screen reads when it paints.

#include <QColor>
#include <QPointF>
#include <array>

#include "core/theme/scheme_steps.h"

class QLinearGradient;
class QRectF;

namespace talemo::theme {

struct SchemeSpec;

// A box shadow: colour, offset, blur radius (spread 0).
struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0.0;

    bool operator==(const BoxShadow&) const = default;
};

// The pair used for lifted elements: a thin outline and a shadow.
struct RingShadow {
    QColor ring;
    BoxShadow shadow;

    bool operator==(const RingShadow&) const = default;
};

struct GradientStop {
    double position = 0.0;
    QColor color;

    bool operator==(const GradientStop&) const = default;
};

// A linear gradient from the top left to the bottom right of the box it fills.
struct WindowGradient {
    std::array<GradientStop, 3> stops;

    // The gradient over `box` (corner to corner).
    QLinearGradient over(const QRectF& box) const;
    bool operator==(const WindowGradient&) const = default;
};

struct TalemoTokens {
    QColor accentSoft;
    QColor accentBright;
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor hairline;
    QColor hairlineStrong;
    QColor stroke;
    QColor glassPanel;
    QColor glassCard;
    QColor glassSheet;
    QColor hover;
    QColor scrim;
    QColor ground;
    QColor surface;
    WindowGradient windowGradient;
    double glass = 1.0;
    RingShadow ringShadow;
    RingShadow cardShadow;
    SchemeSteps steps;

    // Every colour, the gradient, the shadows and the steps interpolated with the toolkit's rules, glass
    // linearly (used while the theme animates from one scheme to the next).
    TalemoTokens lerp(const TalemoTokens& other, double t) const;

    bool operator==(const TalemoTokens&) const = default;
};

// 1 - (1 - base) * clamp(glass, 0, 1), clamped to 0..1: glass 0 gives an opaque surface, 1 the base alpha.
double glassAlpha(double base, double glass);

// The token set of a scheme; `glass` is the settings' glass transparency.
TalemoTokens buildSchemeTokens(const SchemeSpec& scheme, double glass = 1.0);

// The token set used where no theme carries one (its steps are those of "steel").
const TalemoTokens& fallbackTokens();

}  // namespace talemo::theme
