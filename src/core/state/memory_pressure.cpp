#include "core/state/memory_pressure.h"

#include <cstdint>
#include <map>
#include <vector>

namespace talemo::state {

namespace {

struct PressureState {
    int holds = 0;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void(bool)>> listeners;
};

// Kept to the process's end: a hold or a listener may go after the other statics.
PressureState& pressure() {
    static auto* state = new PressureState;
    return *state;
}

void tell(bool high) {
    // A listener may stop listening, or another start, while the others are told.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, _] : pressure().listeners) ids.push_back(id);
    for (const std::uint64_t id : ids) {
        const auto found = pressure().listeners.find(id);
        if (found == pressure().listeners.end()) continue;
        const auto onChange = found->second;
        onChange(high);
    }
}

}  // namespace

std::shared_ptr<void> MemoryPressure::hold() {
    if (pressure().holds++ == 0) tell(true);
    return std::shared_ptr<void>(nullptr, [](void*) {
        if (--pressure().holds == 0) tell(false);
    });
}

bool MemoryPressure::high() {
    return pressure().holds > 0;
}

std::function<void()> MemoryPressure::listen(std::function<void(bool)> onChange) {
    const std::uint64_t id = ++pressure().next;
    pressure().listeners.emplace(id, std::move(onChange));
    return [id] { pressure().listeners.erase(id); };
}

}  // namespace talemo::state
