#pragma once

#include <memory>

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::bootstrap {

enum class BootstrapPhase { idle, loading, ready, fallback };

const char* bootstrapPhaseName(BootstrapPhase phase);

// The outcome of the current connection's first data. The snapshot is held only in the first `ready` state of
// an epoch; the controller drops it in the next microtask.
struct BootstrapState {
    BootstrapPhase phase = BootstrapPhase::idle;
    int epoch = 0;  // increased by one at each new connection
    std::shared_ptr<const contracts::ReadySnapshot> snapshot = nullptr;

    // Same phase and epoch, and the same snapshot object (or none on both sides).
    bool operator==(const BootstrapState& other) const {
        return phase == other.phase && epoch == other.epoch && snapshot == other.snapshot;
    }
};

}  // namespace talemo::bootstrap
