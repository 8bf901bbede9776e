#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::net {

// A one-shot deadline that survives a suspended machine. Its due time is taken on the boot clock, which
// keeps running while the machine sleeps. When its timer fires more than 1 s after the due time (the timer
// stood still during a suspend), the deadline is granted exactly one extra second, once, so that a dial or
// ping that was cut by the suspend gets a moment to finish after the wake. Otherwise the callback runs.
class Deadline {
public:
    Deadline(state::Clock& clock, std::chrono::milliseconds duration, std::function<void()> callback);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    void cancel();
    bool extended() const { return extended_; }

private:
    void fire();

    state::Clock& clock_;
    std::chrono::milliseconds due_;
    std::function<void()> callback_;
    std::unique_ptr<state::ClockTimer> timer_;
    bool extended_ = false;
};

}  // namespace talemo::net
