#include "core/theme/talemo_tokens.h"

#include <QLinearGradient>
#include <QRectF>
#include <algorithm>

#include "core/theme/color.h"
#include "core/theme/color_schemes.h"

namespace talemo::theme {

namespace {

// The blur radii whose Gaussian sigma (radius * 0.57735 + 0.5) is 9 and 20.
constexpr double kRingBlur = 14.722438728674113;
constexpr double kCardBlur = 33.77500649519356;

Color c(QRgb argb) {
    return Color::fromArgb(argb);
}
QColor q(const Color& colour) {
    return colour.toQColor();
}
QColor argbColour(QRgb argb) {
    return QColor::fromRgba(argb);
}

double lerpDouble(double a, double b, double t) {
    return a * (1.0 - t) + b * t;
}

BoxShadow lerpShadow(const BoxShadow& a, const BoxShadow& b, double t) {
    return {lerpQColor(a.color, b.color, t),
            QPointF(lerpDouble(a.offset.x(), b.offset.x(), t), lerpDouble(a.offset.y(), b.offset.y(), t)),
            std::max(0.0, lerpDouble(a.blurRadius, b.blurRadius, t))};
}

RingShadow lerpRing(const RingShadow& a, const RingShadow& b, double t) {
    return {lerpQColor(a.ring, b.ring, t), lerpShadow(a.shadow, b.shadow, t)};
}

}  // namespace

QLinearGradient WindowGradient::over(const QRectF& box) const {
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    for (const GradientStop& stop : stops) gradient.setColorAt(stop.position, stop.color);
    return gradient;
}

TalemoTokens TalemoTokens::lerp(const TalemoTokens& other, double t) const {
    TalemoTokens r;
    r.accentSoft = lerpQColor(accentSoft, other.accentSoft, t);
    r.accentBright = lerpQColor(accentBright, other.accentBright, t);
    r.textPrimary = lerpQColor(textPrimary, other.textPrimary, t);
    r.textSecondary = lerpQColor(textSecondary, other.textSecondary, t);
    r.textTertiary = lerpQColor(textTertiary, other.textTertiary, t);
    r.hairline = lerpQColor(hairline, other.hairline, t);
    r.hairlineStrong = lerpQColor(hairlineStrong, other.hairlineStrong, t);
    r.stroke = lerpQColor(stroke, other.stroke, t);
    r.glassPanel = lerpQColor(glassPanel, other.glassPanel, t);
    r.glassCard = lerpQColor(glassCard, other.glassCard, t);
    r.glassSheet = lerpQColor(glassSheet, other.glassSheet, t);
    r.hover = lerpQColor(hover, other.hover, t);
    r.scrim = lerpQColor(scrim, other.scrim, t);
    r.ground = lerpQColor(ground, other.ground, t);
    r.surface = lerpQColor(surface, other.surface, t);
    for (std::size_t i = 0; i < r.windowGradient.stops.size(); ++i) {
        const GradientStop& a = windowGradient.stops[i];
        const GradientStop& b = other.windowGradient.stops[i];
        r.windowGradient.stops[i] = {lerpDouble(a.position, b.position, t), lerpQColor(a.color, b.color, t)};
    }
    r.glass = lerpDouble(glass, other.glass, t);
    r.ringShadow = lerpRing(ringShadow, other.ringShadow, t);
    r.cardShadow = lerpRing(cardShadow, other.cardShadow, t);
    r.steps = SchemeSteps::lerp(steps, other.steps, t);
    return r;
}

double glassAlpha(double base, double glass) {
    return std::clamp(1.0 - (1.0 - base) * std::clamp(glass, 0.0, 1.0), 0.0, 1.0);
}

TalemoTokens buildSchemeTokens(const SchemeSpec& scheme, double glass) {
    const bool light = scheme.light;
    const Color bg = c(scheme.bg);
    const Color accent = c(scheme.accent);
    const Color text = c(scheme.text);
    const Color tone = c(light ? 0xFF101216 : 0xFFFFFFFF);
    const Color overlay = c(light ? 0xFF000000 : 0xFFFFFFFF);
    const Color shadowBase = c(light ? 0xFF101216 : 0xFF000000);
    const Color white = c(0xFFFFFFFF);
    const Color black = c(0xFF000000);
    const Color toward = light ? white : black;
    const Color muted = lerpColor(bg, text, 0.72).withAlpha(0.8);

    TalemoTokens t;
    t.accentSoft = q(lerpColor(bg, accent, 0.18));
    t.accentBright = q(lerpColor(tone, accent, 0.42));
    t.textPrimary = q(text.withAlpha(0.9));
    t.textSecondary = q(muted);
    t.textTertiary = q(lerpColor(bg, text, 0.55));
    t.hairline = q(overlay.withAlpha(0.08));
    t.hairlineStrong = q(overlay.withAlpha(0.15));
    t.stroke = q(overlay.withAlpha(0.1));
    t.glassPanel = q(lerpColor(bg, tone, 0.07).withAlpha(glassAlpha(0.72, glass)));
    t.glassCard = q(lerpColor(bg, tone, 0.05).withAlpha(glassAlpha(0.86, glass)));
    t.glassSheet = q(lerpColor(bg, tone, 0.02).withAlpha(glassAlpha(0.58, glass)));
    t.hover = q(overlay.withAlpha(light ? 0.08 : 0.12));
    t.scrim = q(lerpColor(bg, toward, 0.3).withAlpha(0.52));
    t.ground = q(bg);
    t.surface = q(lerpColor(bg, tone, 0.07));
    t.windowGradient.stops = {GradientStop{0.0, q(lerpColor(bg, toward, 0.12))}, GradientStop{0.44, q(bg)},
                              GradientStop{1.0, q(lerpColor(bg, accent, 0.1))}};
    t.glass = glass;
    t.ringShadow = {q(overlay.withAlpha(0.15)),
                    {q(shadowBase.withAlpha(light ? 0.10 : 0.55)), QPointF(0, 6), kRingBlur}};
    t.cardShadow = {q(light ? overlay.withAlpha(0.22) : muted),
                    {q(shadowBase.withAlpha(light ? 0.14 : 0.65)), QPointF(0, 16), kCardBlur}};
    t.steps = SchemeSteps::derive(scheme.accent, scheme.bg, scheme.danger, scheme.afk, scheme.light,
                                  scheme.text, scheme.voice);
    return t;
}

const TalemoTokens& fallbackTokens() {
    static const TalemoTokens tokens = [] {
        TalemoTokens t;
        t.accentSoft = argbColour(0xFF2D3A44);
        t.accentBright = argbColour(0xFFC9DFE8);
        t.textPrimary = argbColour(0xE6ECF0F3);
        t.textSecondary = argbColour(0xA3AEBAC4);
        t.textTertiary = argbColour(0xFF8C99A4);
        t.hairline = argbColour(0x14FFFFFF);
        t.hairlineStrong = argbColour(0x26FFFFFF);
        t.stroke = argbColour(0x1AFFFFFF);
        t.glassPanel = argbColour(0xB8232930);
        t.glassCard = argbColour(0xDB1E242B);
        t.glassSheet = argbColour(0x94151A21);
        t.hover = argbColour(0x1FFFFFFF);
        t.scrim = argbColour(0x8510141A);
        t.ground = argbColour(0xFF1B2027);
        t.surface = argbColour(0xFF2B3036);
        t.windowGradient.stops = {GradientStop{0.0, argbColour(0xFF141920)},
                                  GradientStop{0.44, argbColour(0xFF1B2027)},
                                  GradientStop{1.0, argbColour(0xFF1E2833)}};
        t.glass = 1.0;
        t.ringShadow = {argbColour(0x26FFFFFF), {argbColour(0x8C000000), QPointF(0, 6), 14.72}};
        t.cardShadow = {argbColour(0xA3AEBAC4), {argbColour(0xA6000000), QPointF(0, 16), 33.77}};
        const SchemeSpec& steel = *presetById(u"steel");
        t.steps = SchemeSteps::derive(steel.accent, steel.bg, steel.danger, steel.afk, steel.light,
                                      steel.text, steel.voice);
        return t;
    }();
    return tokens;
}

}  // namespace talemo::theme
