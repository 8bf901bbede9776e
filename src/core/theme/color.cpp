#include "core/theme/color.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talemo::theme {

namespace {

int toByte(double component) {
    return static_cast<int>(std::round(std::clamp(component, 0.0, 1.0) * 255.0));
}

// sRGB transfer function of IEC 61966-2-1.
double decode(double x) {
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double gamma(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

struct Linear {
    double r;
    double g;
    double b;
};

Linear oklabToLinear(double l, double a, double b) {
    const double lc = std::pow(l + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double mc = std::pow(l - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double sc = std::pow(l - 0.0894841775 * a - 1.2914855480 * b, 3);
    return {4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc,
            -1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc,
            -0.0041960863 * lc - 0.7034186147 * mc + 1.7076147010 * sc};
}

bool inGamut(const Linear& c) {
    constexpr double lo = -0.000001;
    constexpr double hi = 1.000001;
    return c.r >= lo && c.r <= hi && c.g >= lo && c.g <= hi && c.b >= lo && c.b <= hi;
}

// WCAG linearisation (its own threshold, 0.03928).
double channel(double x) {
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double lerpDouble(double a, double b, double t) {
    return a * (1.0 - t) + b * t;
}

double quantizeComponent(double x) {
    return std::round(x * 255.0) / 255.0;
}

}  // namespace

QRgb Color::argb() const {
    return qRgba(toByte(r), toByte(g), toByte(b), toByte(a));
}

Oklab toOklab(const Color& colour) {
    const double r = decode(colour.r);
    const double g = decode(colour.g);
    const double b = decode(colour.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Color fromOklab(const Oklab& lab) {
    const Linear c = oklabToLinear(lab.l, lab.a, lab.b);
    return {1.0, gamma(c.r), gamma(c.g), gamma(c.b)};
}

double oklabLightness(const Color& colour) {
    return toOklab(colour).l;
}

Oklch toOklch(const Color& colour) {
    const Oklab lab = toOklab(colour);
    double h = std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi;
    if (h < 0) h += 360.0;
    return {lab.l, std::sqrt(lab.a * lab.a + lab.b * lab.b), h};
}

Color mixOklab(const Color& first, const Color& second, double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0.0) return second;
    if (t == 1.0) return first;
    const Oklab x = toOklab(first);
    const Oklab y = toOklab(second);
    Color mixed = fromOklab({t * x.l + (1 - t) * y.l, t * x.a + (1 - t) * y.a, t * x.b + (1 - t) * y.b});
    mixed.a = t * first.a + (1 - t) * second.a;
    return mixed;
}

Color quantize8(const Color& colour) {
    return {quantizeComponent(colour.a), quantizeComponent(colour.r), quantizeComponent(colour.g),
            quantizeComponent(colour.b)};
}

Color oklchToColor(double l, double c, double hueDegrees) {
    const double h = hueDegrees * std::numbers::pi / 180.0;
    const double cosH = std::cos(h);
    const double sinH = std::sin(h);
    Linear linear = oklabToLinear(l, c * cosH, c * sinH);
    if (!inGamut(linear)) {
        double lo = 0.0;
        double hi = c;
        for (int round = 0; round < 32; ++round) {
            const double mid = (lo + hi) / 2;
            if (inGamut(oklabToLinear(l, mid * cosH, mid * sinH))) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        linear = oklabToLinear(l, lo * cosH, lo * sinH);
    }
    return quantize8({1.0, gamma(linear.r), gamma(linear.g), gamma(linear.b)});
}

Color lerpColor(const Color& from, const Color& to, double t) {
    return {
        std::clamp(lerpDouble(from.a, to.a, t), 0.0, 1.0), std::clamp(lerpDouble(from.r, to.r, t), 0.0, 1.0),
        std::clamp(lerpDouble(from.g, to.g, t), 0.0, 1.0), std::clamp(lerpDouble(from.b, to.b, t), 0.0, 1.0)};
}

Color alphaBlend(const Color& foreground, const Color& background) {
    const double alpha = foreground.a;
    if (alpha == 0.0) return background;
    const double inverse = 1.0 - alpha;
    if (background.a == 1.0) {
        return {1.0, alpha * foreground.r + inverse * background.r,
                alpha * foreground.g + inverse * background.g, alpha * foreground.b + inverse * background.b};
    }
    const double backAlpha = background.a * inverse;
    const double outAlpha = alpha + backAlpha;
    return {outAlpha, (foreground.r * alpha + background.r * backAlpha) / outAlpha,
            (foreground.g * alpha + background.g * backAlpha) / outAlpha,
            (foreground.b * alpha + background.b * backAlpha) / outAlpha};
}

double relativeLuminance(const Color& colour) {
    return 0.2126 * channel(colour.r) + 0.7152 * channel(colour.g) + 0.0722 * channel(colour.b);
}

double contrastRatio(const Color& first, const Color& second) {
    const double x = relativeLuminance(first);
    const double y = relativeLuminance(second);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor lerpQColor(const QColor& from, const QColor& to, double t) {
    return lerpColor(fromQColor(from), fromQColor(to), t).toQColor();
}

}  // namespace talemo::theme
