#include "core/net/wake_watch.h"

#include "core/state/clock.h"

namespace talemo::net {

using namespace std::chrono_literals;

void WakeWatch::restart() {
    lastTick_ = clock_.bootNow();
}

std::optional<std::chrono::milliseconds> WakeWatch::onTick() {
    const auto now = clock_.bootNow();
    const auto previous = lastTick_;
    lastTick_ = now;
    if (previous && now - *previous > 10s) return now - *previous;
    return std::nullopt;
}

}  // namespace talemo::net
