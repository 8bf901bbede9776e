#pragma once

#include <QWidget>

#include "core/i18n/translator.h"
#include "shared/widgets/kit/env.h"

namespace talemo::calls {

// The translator of the widget's window (keys resolve to themselves in a window without one).
inline i18n::Translator trOf(const QWidget* widget) {
    const i18n::Translator* tr = ui::envOf(widget).translator();
    return tr ? *tr : i18n::Translator();
}

// The plates drawn over video share one look.
inline constexpr QRgb kPlateFill = 0xB80B0C0E;
inline constexpr QRgb kPlateHover = 0x29F2F3F5;
inline constexpr QRgb kPlateInk = 0xFFF2F3F5;
inline constexpr QRgb kPlateInkDim = 0xB8F2F3F5;
inline constexpr QRgb kPlateRim = 0x1FFFFFFF;

}  // namespace talemo::calls
