#pragma once

// Colour arithmetic of the theme: real-valued sRGB colours, OKLab and OKLCH, mixing, 8-bit quantisation and
// the WCAG contrast ratio. Pure functions without caches: callers that need a result repeatedly keep it.

#include <QColor>
#include <QRgb>

namespace talemo::theme {

// A colour with alpha, red, green and blue as reals in 0..1 (non-linear sRGB). 32-bit ARGB values convert
// to it by dividing each byte by 255, so derivations stay exact until they are quantised.
struct Color {
    double a = 1.0;
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;

    static constexpr Color fromArgb(QRgb argb) {
        return {qAlpha(argb) / 255.0, qRed(argb) / 255.0, qGreen(argb) / 255.0, qBlue(argb) / 255.0};
    }
    // Each component rounded to 8 bits (half away from zero), components outside 0..1 clamped.
    QRgb argb() const;
    QColor toQColor() const { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
    // The same colour with its alpha replaced.
    constexpr Color withAlpha(double alpha) const { return {alpha, r, g, b}; }

    bool operator==(const Color&) const = default;
};

struct Oklab {
    double l;
    double a;
    double b;
};

struct Oklch {
    double l;
    double c;
    double h;  // degrees, 0 <= h < 360
};

// sRGB to OKLab (alpha ignored) and back; `fromOklab` clamps each linear component before encoding it.
Oklab toOklab(const Color& colour);
Color fromOklab(const Oklab& lab);
double oklabLightness(const Color& colour);
Oklch toOklch(const Color& colour);

// The two colours mixed in OKLab; `t` (clamped to 0..1) is the share of `first`. t = 0 returns `second`
// and t = 1 returns `first` unchanged. Alpha mixes linearly; the result is not quantised.
Color mixOklab(const Color& first, const Color& second, double t);

// Each component rounded to the nearest multiple of 1/255 (half away from zero).
Color quantize8(const Color& colour);

// An opaque colour from OKLCH (hue in degrees), brought into the sRGB gamut by reducing the chroma only,
// quantised.
Color oklchToColor(double l, double c, double hueDegrees);

// The toolkit's linear interpolation of the four components in sRGB, each clamped to 0..1: `from` at 0,
// `to` at 1.
Color lerpColor(const Color& from, const Color& to, double t);

// `foreground` drawn over `background` with its alpha (source-over), flattened.
Color alphaBlend(const Color& foreground, const Color& background);

// WCAG 2 relative luminance (alpha ignored) and contrast ratio (argument order does not matter).
double relativeLuminance(const Color& colour);
double contrastRatio(const Color& first, const Color& second);

// Interpolation of QColor values with the toolkit's rule (for token sets that animate).
QColor lerpQColor(const QColor& from, const QColor& to, double t);
inline Color fromQColor(const QColor& colour) {
    return {colour.alphaF(), colour.redF(), colour.greenF(), colour.blueF()};
}

}  // namespace talemo::theme
