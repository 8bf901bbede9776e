#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace talemo::state {

// A one-shot or repeating timer owned by its creator; destroying it cancels it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void start(std::chrono::milliseconds interval, bool repeating = false) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Time source of controllers and the network layer. Production code uses systemClock(); tests hand in a
// ManualClock and move time forward without sleeping.
class Clock {
public:
    using Millis = std::chrono::milliseconds;
    virtual ~Clock() = default;

    // Monotonic time that stops while the machine sleeps (durations, time-outs).
    virtual Millis monotonicNow() const = 0;
    // Monotonic time that keeps running across system suspend (CLOCK_BOOTTIME): wake and late-timer checks.
    virtual Millis bootNow() const = 0;
    // Wall time in milliseconds since the Unix epoch (UTC); never used to measure durations.
    virtual std::int64_t wallNowMs() const = 0;

    // A timer that calls `onFire` on the owning thread's event loop.
    virtual std::unique_ptr<ClockTimer> createTimer(std::function<void()> onFire) = 0;
};

// The process-wide real clock (QTimer based, precise timers).
Clock& systemClock();

}  // namespace talemo::state
