#pragma once

#include <QRgb>
#include <array>
#include <cstddef>
#include <span>

namespace talemo::theme {

// One colour mixed into another in the OKLab space: `share` 0 gives `ground`, 1 gives `ink`. Each channel of
// the result is rounded to 8 bits; alpha is mixed linearly. (The real-valued form with the first colour's
// share is `mixOklab(const Color&, const Color&, double)` in core/theme/color.h.)
QRgb mixOklab(QRgb ground, QRgb ink, double share);

// The named colours derived from a colour scheme once per change of the scheme in effect: neutral steps
// between text and background, surfaces, accent tints, readable inks and signal colours. Every colour is
// quantised to 8 bits and opaque, except `divider`.
struct SchemeSteps {
    bool light = false;
    QRgb bg = 0;
    QRgb text = 0;
    QRgb accent = 0;
    QRgb danger = 0;
    QRgb afk = 0;
    // The colour toward which surfaces lift and accents lighten: near-black for a light scheme, white for a
    // dark one.
    QRgb tone = 0;
    QRgb surface = 0;
    QRgb surfaceSoft = 0;
    QRgb divider = 0;
    QRgb sunk = 0;
    // The nine neutral steps n100 ... n900 from the text colour toward the background: step k is ink[k - 1].
    std::array<QRgb, 9> ink{};
    QRgb accent100 = 0;
    QRgb accent200 = 0;
    QRgb accent300 = 0;
    QRgb accent400 = 0;
    QRgb accentEdge = 0;
    QRgb accentBubble = 0;
    QRgb accentWash = 0;
    QRgb onDanger = 0;
    QRgb dangerInk = 0;
    QRgb online = 0;
    QRgb idleInk = 0;
    QRgb surfaceMid = 0;
    QRgb surfaceAccent = 0;

    // Step 1 to 9 of the neutral ladder (std::out_of_range otherwise).
    QRgb inkStep(int step) const { return ink.at(static_cast<std::size_t>(step - 1)); }
    QRgb n100() const { return ink[0]; }
    QRgb n200() const { return ink[1]; }
    QRgb n300() const { return ink[2]; }
    QRgb n400() const { return ink[3]; }
    QRgb n500() const { return ink[4]; }
    QRgb n600() const { return ink[5]; }
    QRgb n700() const { return ink[6]; }
    QRgb n800() const { return ink[7]; }
    QRgb n900() const { return ink[8]; }

    // The steps of a scheme's colours.
    static SchemeSteps derive(QRgb accent, QRgb bg, QRgb danger, QRgb afk, bool light, QRgb text, QRgb voice);
    // Only the neutral ladder: the text colour mixed into the ground colour with the weights of a light or a
    // dark scheme; the other fields stay 0.
    static SchemeSteps derive(QRgb text, QRgb ground, bool dark);

    // The colour with its alpha multiplied by x.
    static QRgb tint(QRgb colour, double x);
    // The colour drawn with opacity x on the ground, flattened and quantised.
    static QRgb over(QRgb colour, QRgb ground, double x);
    // The colour pulled toward the scheme's text colour just enough to read as text (4.5:1) on the ground.
    QRgb textInk(QRgb colour, QRgb ground) const;
    // The same for lines and icons (3:1).
    QRgb lineInk(QRgb colour, QRgb ground) const;
    // Ink for text (or an icon) on a pill filled with the colour at opacity `share` over the ground.
    QRgb pillInk(QRgb colour, QRgb ground, bool icon = false, double share = 0.16) const;
    double pillInkShare(QRgb colour, QRgb ground, bool icon = false, double share = 0.16) const;
    // The first share of the text colour among 0.0, 0.1 ... 0.6 that makes the colour reach the ratio on
    // the ground; 0.6 when none does.
    double inkShare(QRgb colour, QRgb ground, double minimumRatio) const;

    // Every colour interpolated with the toolkit's sRGB rule; `light` from b when t >= 0.5.
    static SchemeSteps lerp(const SchemeSteps& a, const SchemeSteps& b, double t);

    bool operator==(const SchemeSteps&) const = default;
    std::size_t hash() const;
};

// The voice colour of a scheme: the stock green darkened on light schemes.
QRgb voiceGreenFor(QRgb voice, bool light);
// The first share of the text colour among 0.0, 0.1 ... 1.0 that makes the danger colour readable as text
// (4.5:1) on every ground; 1.0 when none does.
double dangerInkShare(QRgb danger, std::span<const QRgb> grounds, QRgb text);
// The largest of the per-ground first shares (0.0, 0.1 ... 1.0) of the text colour that make the away colour
// reach 3:1; 0.0 for no grounds.
double idleDotShare(std::span<const QRgb> grounds, QRgb away, QRgb text);

}  // namespace talemo::theme
