#include "features/servers/avatar_crop.h"

#include <algorithm>
#include <cmath>

namespace talemo::servers {

AvatarCrop computeAvatarCrop(int width, int height, QPointF offset, double zoom) {
    if (width <= 0 || height <= 0) return {};
    const double w = width;
    const double h = height;
    const double scale = std::max(kCropStage / w, kCropStage / h) * zoom;
    const double roomX = std::max(0.0, (w * scale - kCropStage) / 2);
    const double roomY = std::max(0.0, (h * scale - kCropStage) / 2);
    const double dx = std::clamp(offset.x(), -roomX, roomX);
    const double dy = std::clamp(offset.y(), -roomY, roomY);
    // std::round rounds halves away from zero.
    const auto side = static_cast<std::int64_t>(
        std::clamp(std::round(kCropStage / scale), 1.0, static_cast<double>(std::min(width, height))));
    const auto x = static_cast<std::int64_t>(std::round((w * scale / 2 - kCropStage / 2 - dx) / scale));
    const auto y = static_cast<std::int64_t>(std::round((h * scale / 2 - kCropStage / 2 - dy) / scale));
    return AvatarCrop{.x = std::clamp<std::int64_t>(x, 0, width - side),
                      .y = std::clamp<std::int64_t>(y, 0, height - side),
                      .width = side,
                      .height = side};
}

}  // namespace talemo::servers
