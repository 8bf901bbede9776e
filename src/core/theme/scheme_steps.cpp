#include "core/theme/scheme_steps.h"

#include <algorithm>
#include <cmath>

#include "core/json/hashing.h"
#include "core/theme/color.h"

namespace talemo::theme {

namespace {

// The text colour's share of each neutral step, strongest first.
constexpr std::array<double, 9> kLightShares = {0.97, 0.92, 0.86, 0.8, 0.73, 0.6, 0.22, 0.12, 0.05};
constexpr std::array<double, 9> kDarkShares = {0.96, 0.88, 0.76, 0.62, 0.55, 0.36, 0.22, 0.12, 0.05};

constexpr QRgb kLightTone = 0xFF101216;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

Color c(QRgb argb) {
    return Color::fromArgb(argb);
}

// quantize8(mixOklab(first, second, t)) as a 32-bit value.
QRgb mixQ(QRgb first, QRgb second, double t) {
    return quantize8(mixOklab(c(first), c(second), t)).argb();
}

// `from` toward `to` by t in sRGB, quantised.
QRgb towardQ(QRgb from, QRgb to, double t) {
    return quantize8(lerpColor(c(from), c(to), t)).argb();
}

std::array<QRgb, 9> neutrals(QRgb text, QRgb bg, bool light) {
    const auto& weights = light ? kLightShares : kDarkShares;
    std::array<QRgb, 9> steps{};
    for (std::size_t i = 0; i < weights.size(); ++i) steps[i] = mixQ(text, bg, weights[i]);
    return steps;
}

// The first share of `text` among 0, 0.1 ... up to `last` (tenths) for which the mixed colour reaches the
// ratio against the ground; `last` when none does.
double firstShare(QRgb text, QRgb colour, QRgb ground, double minimumRatio, int lastTenth) {
    for (int tenth = 0; tenth <= lastTenth; ++tenth) {
        const double share = tenth / 10.0;
        if (contrastRatio(c(mixQ(text, colour, share)), c(ground)) >= minimumRatio) return share;
    }
    return lastTenth / 10.0;
}

QRgb lerpRgb(QRgb a, QRgb b, double t) {
    return lerpColor(c(a), c(b), t).argb();
}

}  // namespace

QRgb mixOklab(QRgb ground, QRgb ink, double share) {
    return mixQ(ink, ground, share);
}

SchemeSteps SchemeSteps::derive(QRgb accent, QRgb bg, QRgb danger, QRgb afk, bool light, QRgb text,
                                QRgb voice) {
    SchemeSteps s;
    const QRgb tone = light ? kLightTone : kWhite;
    const QRgb bgQ = quantize8(c(bg)).argb();
    s.ink = neutrals(text, bg, light);
    s.accent100 = mixQ(accent, tone, 0.28);
    s.accent200 = mixQ(accent, tone, 0.42);
    s.accent300 = mixQ(accent, tone, 0.62);
    s.accent400 = mixQ(accent, tone, 0.84);
    s.accentEdge = mixQ(accent, bg, 0.55);
    s.accentBubble = mixQ(accent, bg, 0.34);
    s.accentWash = mixQ(accent, bg, 0.18);
    s.surface = towardQ(bg, tone, 0.07);
    s.sunk = towardQ(bg, kBlack, light ? 0.07 : 0.28);
    if (oklabLightness(c(bg)) - oklabLightness(c(s.sunk)) < 0.025) s.sunk = kBlack;
    s.surfaceSoft = towardQ(bg, s.surface, 0.4);
    const std::array<QRgb, 4> idleGrounds = {s.sunk, bgQ, s.surfaceSoft, s.surface};
    const double idleShare = idleDotShare(idleGrounds, afk, text);
    const std::array<QRgb, 4> dangerGrounds = {bgQ, s.surfaceSoft, s.surface, towardQ(s.surface, text, 0.07)};
    const double dangerShare = dangerInkShare(danger, dangerGrounds, text);
    s.light = light;
    s.bg = bgQ;
    s.text = quantize8(c(text)).argb();
    s.accent = quantize8(c(accent)).argb();
    s.danger = quantize8(c(danger)).argb();
    s.afk = quantize8(c(afk)).argb();
    s.tone = tone;
    s.divider = quantize8(c(tone).withAlpha(0.08)).argb();
    s.onDanger = contrastRatio(c(bg), c(danger)) >= contrastRatio(c(kWhite), c(danger)) ? bgQ : kWhite;
    s.dangerInk = mixQ(text, danger, dangerShare);
    s.online = voiceGreenFor(voice, light);
    s.idleInk = mixQ(text, afk, idleShare);
    s.surfaceMid = towardQ(s.surfaceSoft, s.surface, 0.55);
    s.surfaceAccent = towardQ(s.surface, accent, 0.16);
    return s;
}

SchemeSteps SchemeSteps::derive(QRgb text, QRgb ground, bool dark) {
    SchemeSteps steps;
    steps.light = !dark;
    steps.ink = neutrals(text, ground, !dark);
    return steps;
}

QRgb SchemeSteps::tint(QRgb colour, double x) {
    const Color value = c(colour);
    return value.withAlpha(value.a * x).argb();
}

QRgb SchemeSteps::over(QRgb colour, QRgb ground, double x) {
    return towardQ(ground, colour, x);
}

QRgb SchemeSteps::textInk(QRgb colour, QRgb ground) const {
    return mixQ(text, colour, inkShare(colour, ground, 4.5));
}

QRgb SchemeSteps::lineInk(QRgb colour, QRgb ground) const {
    return mixQ(text, colour, inkShare(colour, ground, 3.0));
}

QRgb SchemeSteps::pillInk(QRgb colour, QRgb ground, bool icon, double share) const {
    return mixQ(text, colour, pillInkShare(colour, ground, icon, share));
}

double SchemeSteps::pillInkShare(QRgb colour, QRgb ground, bool icon, double share) const {
    const Color fill = quantize8(c(colour).withAlpha(share));
    const QRgb pill = alphaBlend(fill, c(ground)).argb();
    return inkShare(colour, pill, icon ? 3.0 : 4.5);
}

double SchemeSteps::inkShare(QRgb colour, QRgb ground, double minimumRatio) const {
    return firstShare(text, colour, ground, minimumRatio, 6);
}

SchemeSteps SchemeSteps::lerp(const SchemeSteps& a, const SchemeSteps& b, double t) {
    SchemeSteps s;
    s.light = t >= 0.5 ? b.light : a.light;
    s.bg = lerpRgb(a.bg, b.bg, t);
    s.text = lerpRgb(a.text, b.text, t);
    s.accent = lerpRgb(a.accent, b.accent, t);
    s.danger = lerpRgb(a.danger, b.danger, t);
    s.afk = lerpRgb(a.afk, b.afk, t);
    s.tone = lerpRgb(a.tone, b.tone, t);
    s.surface = lerpRgb(a.surface, b.surface, t);
    s.surfaceSoft = lerpRgb(a.surfaceSoft, b.surfaceSoft, t);
    s.divider = lerpRgb(a.divider, b.divider, t);
    s.sunk = lerpRgb(a.sunk, b.sunk, t);
    for (std::size_t i = 0; i < s.ink.size(); ++i) s.ink[i] = lerpRgb(a.ink[i], b.ink[i], t);
    s.accent100 = lerpRgb(a.accent100, b.accent100, t);
    s.accent200 = lerpRgb(a.accent200, b.accent200, t);
    s.accent300 = lerpRgb(a.accent300, b.accent300, t);
    s.accent400 = lerpRgb(a.accent400, b.accent400, t);
    s.accentEdge = lerpRgb(a.accentEdge, b.accentEdge, t);
    s.accentBubble = lerpRgb(a.accentBubble, b.accentBubble, t);
    s.accentWash = lerpRgb(a.accentWash, b.accentWash, t);
    s.onDanger = lerpRgb(a.onDanger, b.onDanger, t);
    s.dangerInk = lerpRgb(a.dangerInk, b.dangerInk, t);
    s.online = lerpRgb(a.online, b.online, t);
    s.idleInk = lerpRgb(a.idleInk, b.idleInk, t);
    s.surfaceMid = lerpRgb(a.surfaceMid, b.surfaceMid, t);
    s.surfaceAccent = lerpRgb(a.surfaceAccent, b.surfaceAccent, t);
    return s;
}

std::size_t SchemeSteps::hash() const {
    json::Hasher h(json::typeSeed("SchemeSteps"));
    h.add(light);
    for (QRgb colour : {bg, text, accent, danger, afk, tone, surface, surfaceSoft, divider, sunk}) {
        h.add(std::int64_t{colour});
    }
    for (QRgb colour : ink) h.add(std::int64_t{colour});
    for (QRgb colour : {accent100, accent200, accent300, accent400, accentEdge, accentBubble, accentWash,
                        onDanger, dangerInk, online, idleInk, surfaceMid, surfaceAccent}) {
        h.add(std::int64_t{colour});
    }
    return h.value();
}

QRgb voiceGreenFor(QRgb voice, bool light) {
    return light && voice == 0xFF23A55A ? 0xFF1F7A45 : voice;
}

double dangerInkShare(QRgb danger, std::span<const QRgb> grounds, QRgb text) {
    for (int tenth = 0; tenth <= 10; ++tenth) {
        const double share = tenth / 10.0;
        const Color ink = c(mixQ(text, danger, share));
        if (std::all_of(grounds.begin(), grounds.end(),
                        [&](QRgb ground) { return contrastRatio(ink, c(ground)) >= 4.5; })) {
            return share;
        }
    }
    return 1.0;
}

double idleDotShare(std::span<const QRgb> grounds, QRgb away, QRgb text) {
    double largest = 0.0;
    for (QRgb ground : grounds) largest = std::max(largest, firstShare(text, away, ground, 3.0, 10));
    return largest;
}

}  // namespace talemo::theme
