#pragma once

// Text styles of the theme helpers: the phone layout's text and the monospaced text of code, logs and
// consoles. Sizes are logical pixels; `height` is the line height as a multiple of the size.

#include <QColor>
#include <QFont>
#include <QStringList>
#include <optional>

namespace talemo::theme {

struct TextStyle {
    double fontSize = 14.0;
    int weight = 400;
    double height = 1.0;
    double letterSpacing = 0.0;
    std::optional<QColor> color;
    QStringList fontFamilies;
    // OpenType feature tags ("tnum") to switch on.
    QStringList fontFeatures;
    // The extra leading of the line height shared evenly above and below the text.
    bool evenLeading = false;

    // The font of this style (families, pixel size, weight, letter spacing).
    QFont font() const;
    bool operator==(const TextStyle&) const = default;
};

// The phone layout's text: regular weight, line height 1.21, even leading.
TextStyle phoneText(double fontSize, std::optional<QColor> color = std::nullopt,
                    QStringList fontFeatures = {}, double height = 1.21, double letterSpacing = 0.0,
                    int weight = 400);

// The style with the monospaced families: "JetBrains Mono" and its fallbacks.
TextStyle monoTextStyle(TextStyle style);

}  // namespace talemo::theme
