#pragma once

#include <QCoroTask>
#include <chrono>

namespace talemo::state {

class Clock;

// Waits `duration` on `clock` (the injected clock: a test's manual clock moves it without sleeping). The
// waiting coroutine resumes from the event loop after the timer fired.
QCoro::Task<> sleepFor(Clock& clock, std::chrono::milliseconds duration);

}  // namespace talemo::state
