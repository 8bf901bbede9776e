#pragma once

// The colour set of the control screens (console, feed, terminal, machine pages, the scenario canvas),
// derived from the active scheme's steps, and the number helpers of the scenario forms.
//
// The steps the control colours are named by map onto the theme's steps in one table (controlSteps):
// raised → surface, raisedSoft → surfaceSoft, sunken → sunk, contrast → tone, voiceGreen → online,
// ink1 … ink8 → n100 … n800; accent2 is the accent mixed 42 % into the contrast (OKLab).

#include <QRgb>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace talemo::theme {
struct SchemeSteps;
}  // namespace talemo::theme

namespace talemo::control {

// The scheme values the control colours read, taken from the theme's steps.
struct ControlSteps {
    bool light = false;
    QRgb bg = 0;
    QRgb text = 0;
    QRgb accent = 0;
    QRgb accent2 = 0;
    QRgb danger = 0;
    QRgb dangerInk = 0;
    QRgb afk = 0;
    QRgb contrast = 0;
    QRgb raised = 0;
    QRgb raisedSoft = 0;
    QRgb sunken = 0;
    QRgb voiceGreen = 0;
    // ink[0] is ink1 (closest to the text) … ink[7] is ink8.
    QRgb ink[8] = {};

    QRgb inkStep(int step) const { return ink[step - 1]; }
};
ControlSteps controlSteps(const theme::SchemeSteps& steps);

class ControlGrounds {
public:
    // The colour set of the steps; the last one is kept and returned again for the very same steps.
    static const ControlGrounds& of(const theme::SchemeSteps& steps);
    // Built directly (tests, and callers that hold ControlSteps).
    static ControlGrounds from(const ControlSteps& steps);

    const ControlSteps& steps() const { return steps_; }

    // Ground of the console, the feed, the terminal and command blocks.
    QRgb console = 0;
    // Ground of the graph canvas.
    QRgb canvas = 0;
    // Ground of machine cards, tables and panels.
    QRgb card = 0;
    // Ground of a run's output blocks.
    QRgb output = 0;
    // Ground of graph nodes.
    QRgb node = 0;
    // Border of graph nodes a run has passed.
    QRgb visited = 0;

    QRgb outputHead() const;
    QRgb feedPinned() const;
    QRgb popShadow() const;
    QRgb nodeShadow() const;

    // Type and value colours (JSON values in the feed, pins, wires).
    QRgb data(QRgb colour) const;
    // Status and warning inks.
    QRgb signal(QRgb colour) const;
    // The warning ink: the scheme's amber as a signal.
    QRgb warning() const;
    // Ink on a coloured machine plate.
    QRgb plateInk(QRgb colour) const;
    // The green of successful run steps (callers pass 0.25 or 0.35).
    QRgb success(double share) const;

    // The colour with OKLCH lightness `lightness`, its chroma and hue kept (reduced into sRGB), its alpha
    // kept.
    static QRgb withLightness(QRgb colour, double lightness);
    // Channel-wise interpolation of sRGB and alpha at t, quantised to 8 bits.
    static QRgb mix(QRgb a, QRgb b, double t);

private:
    ControlSteps steps_;
};

// The track behind the items of a segmented control: bg toward raised at 0.25, not quantised.
QRgb controlSegmentTrack(const theme::SchemeSteps& steps);

// A number typed into a form: "," read as ".", blanks trimmed; an integer (also "0x" hex) or a finite real.
using TypedNumber = std::variant<std::int64_t, double>;
std::optional<TypedNumber> typedNumber(const QString& text);
// Its text: whole values without a point (3.0 gives "3"), others the shortest text that reads back.
QString numberText(const TypedNumber& number);

}  // namespace talemo::control
