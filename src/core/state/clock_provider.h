#pragma once

#include "core/state/clock.h"
#include "core/state/provider.h"

namespace talemo::state {

// The clock of a container's controllers: the system clock, or a test's manual clock through an override
// (`clockProvider.overrideWithValue(&manualClock)`). The clock outlives the container.
extern const Provider<Clock*> clockProvider;

}  // namespace talemo::state
