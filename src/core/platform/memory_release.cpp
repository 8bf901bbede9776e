#include <atomic>

#include "core/platform/memory_setup.h"
#include "core/state/named_pool.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talemo::platform {
namespace {

std::atomic<bool> gTrimming{false};

}  // namespace

void releaseFreeMemory() {
#if defined(__GLIBC__)
    if (!allocatorIsGlibcs()) return;
    if (gTrimming.exchange(true)) return;
    state::workerPool().start([] {
        malloc_trim(0);
        gTrimming = false;
    });
#endif
}

}  // namespace talemo::platform
