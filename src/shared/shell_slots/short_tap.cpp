#include "shared/shell_slots/short_tap.h"

#include <QLineF>

namespace talemo::shell_slots {

bool endsShortTapOutside(const std::optional<TapPoint>& down, const TapPoint& up, bool menuHoldsTap) {
    if (!down || menuHoldsTap) return false;
    if (down->pointerId != up.pointerId) return false;
    if (up.timeMs - down->timeMs > kShortTapMs) return false;
    return QLineF(down->position, up.position).length() <= kShortTapSlop;
}

}  // namespace talemo::shell_slots
