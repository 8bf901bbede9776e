#pragma once

// Colours of controls drawn on top of photos and videos, whose colours under the control vary.

#include <QRgb>
#include <optional>

namespace talemo::theme {

struct MediaPlaque {
    static constexpr QRgb kFill = 0xB80B0C0E;
    static constexpr QRgb kRim = 0x29F2F3F5;
    static constexpr QRgb kInk = 0xFFF2F3F5;

    // The plaque fill over opaque white: the lightest ground a plaque shows over bright media.
    static QRgb worstGround();
    // The colour pulled toward the default ink just enough to read on a plaque (3:1 for an icon, 4.5:1 for
    // text); `under` is a colour drawn under the ink on the plaque. The default ink when none reaches it.
    static QRgb ink(QRgb colour, bool icon = false, std::optional<QRgb> under = std::nullopt);

    // A border of width 1 in kRim: a circle, or a rectangle with the corner radius.
    struct Rim {
        double borderWidth = 1.0;
        QRgb borderColor = kRim;
        bool circle = false;
        std::optional<double> radius;

        bool operator==(const Rim&) const = default;
    };
    static Rim rim(bool circle = false, std::optional<double> radius = std::nullopt);
};

}  // namespace talemo::theme
