#include "core/record_helpers/voice_volume.h"

#include <algorithm>
#include <cmath>

namespace talemo::voice {

int clampParticipantVolume(double value) {
    if (!std::isfinite(value)) return 100;
    return static_cast<int>(std::clamp(std::round(value), 0.0, 400.0));
}

}  // namespace talemo::voice
