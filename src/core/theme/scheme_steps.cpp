#include "core/theme/scheme_steps.h"

#include <algorithm>
#include <cmath>

namespace talemo::theme {

namespace {

// The text colour's share of each ink step, strongest first.
constexpr std::array<double, 9> kLightShares = {0.97, 0.92, 0.86, 0.8, 0.73, 0.6, 0.22, 0.12, 0.05};
constexpr std::array<double, 9> kDarkShares = {0.96, 0.88, 0.76, 0.62, 0.55, 0.36, 0.22, 0.12, 0.05};

struct Lab {
    double l;
    double a;
    double b;
};

double toLinear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int fromLinear(double c) {
    const double encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(encoded * 255.0)), 0, 255);
}

Lab toLab(QRgb colour) {
    const double r = toLinear(qRed(colour));
    const double g = toLinear(qGreen(colour));
    const double b = toLinear(qBlue(colour));
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QRgb fromLab(const Lab& lab, int alpha) {
    const double l = std::pow(lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    return qRgba(fromLinear(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                 fromLinear(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                 fromLinear(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), alpha);
}

}  // namespace

QRgb mixOklab(QRgb ground, QRgb ink, double share) {
    const Lab g = toLab(ground);
    const Lab i = toLab(ink);
    const Lab mixed{g.l + (i.l - g.l) * share, g.a + (i.a - g.a) * share, g.b + (i.b - g.b) * share};
    const int alpha = static_cast<int>(std::lround(qAlpha(ground) + (qAlpha(ink) - qAlpha(ground)) * share));
    return fromLab(mixed, std::clamp(alpha, 0, 255));
}

SchemeSteps SchemeSteps::derive(QRgb text, QRgb ground, bool dark) {
    const auto& shares = dark ? kDarkShares : kLightShares;
    SchemeSteps steps;
    for (std::size_t i = 0; i < shares.size(); ++i) steps.ink[i] = mixOklab(ground, text, shares[i]);
    return steps;
}

}  // namespace talemo::theme
