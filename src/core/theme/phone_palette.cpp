#include "core/theme/phone_palette.h"

namespace talemo::theme {

QColor PhonePalette::mediaScrim() const {
    QColor colour = tokens_.ringShadow.shadow.color;
    colour.setAlphaF(0.5f);
    return colour;
}

QColor PhonePalette::glass() const {
    QColor colour = tokens_.surface;
    colour.setAlphaF(static_cast<float>(glassAlpha(0.92, tokens_.glass)));
    return colour;
}

}  // namespace talemo::theme
