#include "core/theme/text_style.h"

#include <utility>

namespace talemo::theme {

QFont TextStyle::font() const {
    QFont font;
    if (!fontFamilies.isEmpty()) font.setFamilies(fontFamilies);
    font.setPixelSize(qMax(1, qRound(fontSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

TextStyle phoneText(double fontSize, std::optional<QColor> color, QStringList fontFeatures, double height,
                    double letterSpacing, int weight) {
    TextStyle style;
    style.fontSize = fontSize;
    style.weight = weight;
    style.height = height;
    style.letterSpacing = letterSpacing;
    style.color = std::move(color);
    style.fontFeatures = std::move(fontFeatures);
    style.evenLeading = true;
    return style;
}

TextStyle monoTextStyle(TextStyle style) {
    style.fontFamilies = {QStringLiteral("JetBrains Mono"),   QStringLiteral("Twemoji"),
                          QStringLiteral("Consolas"),         QStringLiteral("Menlo"),
                          QStringLiteral("SF Mono"),          QStringLiteral("Roboto Mono"),
                          QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                          QStringLiteral("monospace"),        QStringLiteral("Courier New")};
    return style;
}

}  // namespace talemo::theme
