#pragma once

// Whether the signed-in user may manage the machines of the open server ("manage_control" or
// "manage_machines"). Unknown rights count as not granted: false while no server detail is known.

#include "core/state/provider.h"

namespace talemo::control {

extern const state::Provider<bool> manageMachinesProvider;

}  // namespace talemo::control
