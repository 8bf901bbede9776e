#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/state/clock.h"

namespace talemo::test {

// A clock that moves only when the test says so. Timers run on the monotonic time, as real timers do.
class ManualClock final : public state::Clock {
public:
    ManualClock();
    ~ManualClock() override;

    Millis monotonicNow() const override { return monotonic_; }
    Millis bootNow() const override { return boot_; }
    std::int64_t wallNowMs() const override { return wallMs_; }
    std::unique_ptr<state::ClockTimer> createTimer(std::function<void()> onFire) override;

    // Moves every clock forward by `by`, firing each timer that falls due at its own due time, in order.
    // Each fire counts as an event: called outside one, the microtasks a fire queues run right after it.
    void advance(Millis by);
    // The machine sleeps for `by`: boot time and wall time move, monotonic time and timers stand still.
    void suspend(Millis by);
    void setWallMs(std::int64_t ms) { wallMs_ = ms; }

    // Number of armed timers.
    int activeTimers() const;

    struct Entry;

private:
    friend class ManualTimer;
    Millis monotonic_{1'000'000};
    Millis boot_{1'000'000};
    std::int64_t wallMs_ = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
    std::uint64_t nextSeq_ = 1;
    std::map<std::uint64_t, Entry*> entries_;
    // Expires with the clock; timers check it before they touch the clock.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace talemo::test
