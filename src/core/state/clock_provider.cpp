#include "core/state/clock_provider.h"

namespace talemo::state {

const Provider<Clock*> clockProvider("clockProvider", [](Ref&) -> Clock* { return &systemClock(); });

}  // namespace talemo::state
