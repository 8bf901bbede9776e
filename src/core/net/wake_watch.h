#pragma once

#include <chrono>
#include <optional>

namespace talemo::state {
class Clock;
}

namespace talemo::net {

// Detects a suspended process from a periodic tick: ticks of a 2 s ticker that arrive more than 10 s apart
// on the boot clock (which runs on while the machine sleeps) mean the machine was asleep.
class WakeWatch {
public:
    explicit WakeWatch(state::Clock& clock) : clock_(clock) {}

    // Forgets the gap so far: the next tick measures from now.
    void restart();
    // The time since the previous tick when it is more than 10 s, otherwise none.
    std::optional<std::chrono::milliseconds> onTick();

private:
    state::Clock& clock_;
    std::optional<std::chrono::milliseconds> lastTick_;
};

}  // namespace talemo::net
