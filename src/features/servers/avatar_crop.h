#pragma once

// The square of a picked image that lies under the 280 px crop stage.

#include <QPointF>

#include "core/contracts/auth.gen.h"

namespace talemo::servers {

using contracts::AvatarCrop;

inline constexpr double kCropStage = 280.0;

// `offset` is the stored drag in stage pixels (not clamped), `zoom` 1 to 4. The square always lies inside
// the image: side in [1, min(width, height)], x in [0, width - side], y in [0, height - side].
AvatarCrop computeAvatarCrop(int width, int height, QPointF offset, double zoom);

}  // namespace talemo::servers
