#pragma once

// How the process's memory allocator is set up, and the hand-back of free memory after big frees.
//
// glibc's allocator gives each thread that meets another in the allocator an arena of its own (up to eight
// per core) and never destroys one; a freed block stays in its arena, and the free space at the top of a
// thread's arena is not given back. Freeing a large block also raises the size from which blocks are
// mapped on their own, so later pictures of a few MB land in the arenas too. A client that runs for days,
// where libmpv, GStreamer and the decode threads allocate such blocks, then holds hundreds of MB that are
// free. The set-up keeps two arenas and maps blocks from 128 KiB on their own (given back when freed).
namespace talemo::platform {

// Once, as early as possible: before the first thread, whose first allocation can make an arena (once
// nine arenas exist glibc fixes its limit at eight per core, and a later limit is not heard).
// TALEMO_MALLOC_ARENAS=<n> and TALEMO_MALLOC_MMAP_KIB=<n> replace the figures (0 keeps glibc's own), to
// measure others. The host program runs it first thing (it builds this file into itself); the application
// runs it again, which changes nothing then and records the figures.
void setUpProcessMemory();

// Whether the process allocates with glibc's allocator (not with a sanitizer's).
bool allocatorIsGlibcs();

// Gives the free memory of every arena back to the system, on a worker thread: after a call ends, after
// the caches of a left account are dropped.
void releaseFreeMemory();

// The figures in use (for the log).
struct MemorySetup {
    int arenas = 0;   // 0: glibc's own
    int mmapKiB = 0;  // 0: glibc's own (its threshold grows)
};
MemorySetup memorySetup();

}  // namespace talemo::platform
