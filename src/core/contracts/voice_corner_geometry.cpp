#include <cmath>

#include "core/contracts/voice.gen.h"

namespace talemo::contracts {

std::optional<VoiceCornerSpec> VoiceCornerSpec::desktopFor(double size) {
    const double rounded = std::round(size);  // halves away from zero
    if (rounded == 38.0 || rounded == 40.0) {
        return VoiceCornerSpec{.badgeSize = 18, .ringWidth = 2, .glyphSize = 9, .inset = -4};
    }
    if (rounded == 44.0)
        return VoiceCornerSpec{.badgeSize = 20, .ringWidth = 2.5, .glyphSize = 10, .inset = -4};
    if (rounded == 88.0)
        return VoiceCornerSpec{.badgeSize = 28, .ringWidth = 3, .glyphSize = 14, .inset = -2};
    return std::nullopt;
}

}  // namespace talemo::contracts
