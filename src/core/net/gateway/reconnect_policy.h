#pragma once

#include <chrono>
#include <optional>
#include <random>

namespace talemo::state {
class Clock;
}

namespace talemo::net {

// When the next dial of a gateway connection may start and how long one dial may take. The foreground
// account retries after about a second (at once after a dial time-out); a background account backs off
// from 1 s doubling to 30 s. Every delay is spread by plus or minus 20 %, and two dial starts are never
// closer than 1 s.
class ReconnectPolicy {
public:
    using Millis = std::chrono::milliseconds;

    explicit ReconnectPolicy(state::Clock& clock, bool active = true) : clock_(clock), active_(active) {}

    bool active() const { return active_; }
    void setActive(bool active) { active_ = active; }
    int failures() const { return failures_; }
    bool lastTimedOut() const { return lastTimedOut_; }
    Millis dialTimeout() const { return dialTimeout_; }

    // The wait before the next dial.
    Millis nextDelay();
    // A dial starts now.
    void started();
    // A dial failed; after a time-out the dial time-out doubles up to 8 s.
    void failed(bool timedOut = false);
    // A dial succeeded (or a new connection begins): no failures, dial time-out 3 s.
    void succeeded();
    // Forget the failures (nudges, a successful token refresh); the dial time-out stays.
    void reset();
    // Back off like a background account (1 s doubling to 30 s) even in the foreground, until the next
    // successful dial: used when the gateway keeps refusing freshly refreshed tokens.
    void throttle() { throttled_ = true; }
    bool throttled() const { return throttled_; }
    // Time since the last dial started, or none before the first.
    std::optional<Millis> sinceLastStart() const;

    // Background back-off before spreading: 1, 2, 4, 8, 16 s, then 30 s.
    static Millis backgroundPause(int failures);
    // `d` spread by plus or minus 20 %, in whole milliseconds.
    Millis spread(Millis d);

private:
    state::Clock& clock_;
    bool active_;
    int failures_ = 0;
    bool lastTimedOut_ = false;
    bool throttled_ = false;
    std::optional<Millis> lastStart_;
    Millis dialTimeout_{3000};
    std::mt19937 random_;  // default seed: delays only need spreading, not unpredictability
};

}  // namespace talemo::net
