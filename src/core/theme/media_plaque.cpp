#include "core/theme/media_plaque.h"

#include "core/theme/color.h"

namespace talemo::theme {

QRgb MediaPlaque::worstGround() {
    return alphaBlend(Color::fromArgb(kFill), Color::fromArgb(0xFFFFFFFF)).argb();
}

QRgb MediaPlaque::ink(QRgb colour, bool icon, std::optional<QRgb> under) {
    const Color worst = alphaBlend(Color::fromArgb(kFill), Color::fromArgb(0xFFFFFFFF));
    const Color ground = under ? alphaBlend(Color::fromArgb(*under), worst) : worst;
    const double minimum = icon ? 3.0 : 4.5;
    for (int tenth = 0; tenth <= 10; ++tenth) {
        const Color candidate =
            quantize8(mixOklab(Color::fromArgb(kInk), Color::fromArgb(colour), tenth / 10.0));
        if (contrastRatio(candidate, ground) >= minimum) return candidate.argb();
    }
    return kInk;
}

MediaPlaque::Rim MediaPlaque::rim(bool circle, std::optional<double> radius) {
    Rim rim;
    rim.circle = circle;
    if (!circle) rim.radius = radius;
    return rim;
}

}  // namespace talemo::theme
