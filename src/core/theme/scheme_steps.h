#pragma once

#include <QRgb>
#include <array>

namespace talemo::theme {

// One colour mixed into another in the OKLab space: `share` 0 gives `ground`, 1 gives `ink`. Each channel of
// the result is rounded to 8 bits; alpha is mixed linearly.
QRgb mixOklab(QRgb ground, QRgb ink, double share);

// The colour steps derived from a colour scheme. So far only the ink ladder: nine steps from the strongest
// ink, nearly the scheme's text colour, toward its ground colour.
struct SchemeSteps {
    // Step k of the ladder is ink[k - 1].
    std::array<QRgb, 9> ink{};

    // Step 1 to 9 of the ink ladder.
    QRgb inkStep(int step) const { return ink.at(static_cast<std::size_t>(step - 1)); }

    // The text colour mixed into the ground colour with the text's shares of a light or a dark scheme.
    static SchemeSteps derive(QRgb text, QRgb ground, bool dark);

    bool operator==(const SchemeSteps&) const = default;
};

}  // namespace talemo::theme
