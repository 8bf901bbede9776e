#include "core/net/gateway/reconnect_policy.h"

#include <algorithm>
#include <cmath>

#include "core/state/clock.h"

namespace talemo::net {

using namespace std::chrono_literals;

ReconnectPolicy::Millis ReconnectPolicy::nextDelay() {
    Millis delay{0};
    const bool fast = active_ && !throttled_;
    if (failures_ > 0 && !(fast && lastTimedOut_)) {
        delay = spread(fast ? Millis(1s) : backgroundPause(failures_));
    }
    if (const auto since = sinceLastStart(); since && *since < 1s)
        delay = std::max(delay, Millis(1s) - *since);
    return delay;
}

void ReconnectPolicy::started() {
    lastStart_ = clock_.monotonicNow();
}

void ReconnectPolicy::failed(bool timedOut) {
    ++failures_;
    lastTimedOut_ = timedOut;
    if (timedOut) dialTimeout_ = std::min(dialTimeout_ * 2, Millis(8s));
}

void ReconnectPolicy::succeeded() {
    failures_ = 0;
    throttled_ = false;
    dialTimeout_ = 3s;
}

void ReconnectPolicy::reset() {
    failures_ = 0;
}

std::optional<ReconnectPolicy::Millis> ReconnectPolicy::sinceLastStart() const {
    if (!lastStart_) return std::nullopt;
    return clock_.monotonicNow() - *lastStart_;
}

ReconnectPolicy::Millis ReconnectPolicy::backgroundPause(int failures) {
    const int exponent = std::min(failures - 1, 5);
    return std::min(Millis(1000LL << std::max(exponent, 0)), Millis(30s));
}

ReconnectPolicy::Millis ReconnectPolicy::spread(Millis d) {
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    return Millis(std::llround(static_cast<double>(d.count()) * (1.0 + 0.2 * (2.0 * r - 1.0))));
}

}  // namespace talemo::net
