#pragma once

// The short-tap rule of the phone layout: a tap that begins and ends outside a field takes the focus away
// from it only when it is short (a drag or a long press outside keeps the focus).

#include <QPointF>
#include <cstdint>
#include <optional>

namespace talemo::shell_slots {

// A pointer event as the short-tap rule reads it.
struct TapPoint {
    int pointerId = 0;
    std::int64_t timeMs = 0;
    QPointF position;
};

inline constexpr std::int64_t kShortTapMs = 300;
inline constexpr double kShortTapSlop = 18;

// True when a remembered down event and this up event make a short tap: the same pointer, at most 300 ms
// apart, at most 18 logical pixels apart, and no phone menu holding the tap.
bool endsShortTapOutside(const std::optional<TapPoint>& down, const TapPoint& up, bool menuHoldsTap);

}  // namespace talemo::shell_slots
