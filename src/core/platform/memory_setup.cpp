#include "core/platform/memory_setup.h"

#include <QByteArray>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talemo::platform {
namespace {

// An address sanitizer build has an allocator of its own; glibc's figures mean nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = false;
#else
constexpr bool kOwnAllocator = true;
#endif
#else
constexpr bool kOwnAllocator = true;
#endif

// Chosen by the memory soak (see docs/performance.md): two arenas and a fixed 128 KiB threshold.
constexpr int kArenas = 2;
constexpr int kMmapKiB = 128;

MemorySetup gSetup;

int figure(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

}  // namespace

void setUpProcessMemory() {
    static bool done = false;
    if (done) return;
    done = true;
#if defined(__GLIBC__)
    if (!kOwnAllocator) return;
    const int arenas = figure("TALEMO_MALLOC_ARENAS", kArenas);
    const int mmapKiB = figure("TALEMO_MALLOC_MMAP_KIB", kMmapKiB);
    if (arenas > 0 && mallopt(M_ARENA_MAX, arenas) == 1) gSetup.arenas = arenas;
    // A fixed threshold: blocks from it up are mapped on their own and unmapped when freed, whatever was
    // freed before; the arenas give back their free top from the same size.
    if (mmapKiB > 0 && mallopt(M_MMAP_THRESHOLD, mmapKiB * 1024) == 1 &&
        mallopt(M_TRIM_THRESHOLD, mmapKiB * 1024) == 1)
        gSetup.mmapKiB = mmapKiB;
#endif
}

bool allocatorIsGlibcs() {
#if defined(__GLIBC__)
    return kOwnAllocator;
#else
    return false;
#endif
}

MemorySetup memorySetup() {
    return gSetup;
}

}  // namespace talemo::platform
