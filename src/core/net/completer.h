#pragma once

// The network layer's awaiting pieces are the state layer's (core/state/completer.h).
#include "core/state/completer.h"

namespace talemo::net {

using state::Completer;
using state::resumeFromEventLoop;

}  // namespace talemo::net
