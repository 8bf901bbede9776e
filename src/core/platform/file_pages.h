#pragma once

// The pages of mapped files (the libraries the client opens on first use) as the process holds them, and
// their release. A mapped file's page that was never written is the file's own: the system reads it back from
// the file (from its file cache, as a rule) the next time it is touched, so giving it back loses nothing.
// Code that ran once (a library's first use) keeps its pages resident otherwise. Both functions read
// /proc/self/smaps: a worker's work.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talemo::platform {

struct FileResidence {
    std::size_t resident = 0;    // bytes of the files' mappings in memory
    std::size_t releasable = 0;  // of them, the files' own unchanged pages (code and constants)
};

// One mapping as /proc/<pid>/smaps describes it, with the figures these pages need.
struct FileMapping {
    std::uintptr_t start = 0, end = 0;
    bool writable = false, privateMap = false, locked = false;
    std::string path;
    std::size_t rssKiB = 0, anonymousKiB = 0, swapKiB = 0, swapPssKiB = 0;
};

// The mappings of an smaps text.
std::vector<FileMapping> parseSmaps(const std::string& text);
// True when all of a mapping's resident pages are the file's own, unchanged and in memory: read-only,
// private, nothing copied on a write (the loader's relocated tables are) and nothing of it swapped out
// (a written page that was swapped out no longer counts as anonymous), not locked. Dropping such pages
// loses nothing; dropping a written one would read the file's bytes back in its place.
bool onlyFilePages(const FileMapping& m);

// The files this process maps (the paths of its file mappings, sorted, each once).
std::vector<std::string> mappedFiles();
// `files`: sorted paths as the system names their mappings (links resolved).
FileResidence fileResidence(const std::vector<std::string>& files);
// Gives the unchanged pages of `files` back; returns how many bytes it gave.
std::size_t releaseFilePages(const std::vector<std::string>& files);

// The shared objects loaded in the process at one moment (their load addresses, sorted): a mark for giving
// back what was loaded after it. Reads the loader's list, no file.
std::vector<std::uintptr_t> loadedObjectBases();
// The shared objects loaded before the media framework first started in this process: taken by the first
// call (the media framework's first start makes it just before it starts), the same mark afterwards. The
// libraries linked into the application at load are before it; the framework's plugins and the WebRTC
// element's libraries (run again only in a call) are after it.
const std::vector<std::uintptr_t>& objectsBeforeMediaStart();
// The files of the shared objects loaded at `bases` (sorted) that are still loaded, links resolved as the
// system names their mappings, sorted. Resolves each path: a worker's work.
std::vector<std::string> objectFiles(const std::vector<std::uintptr_t>& bases);
// Gives back the pages of the code and constants (the segments the loader maps without write access) of
// every shared object loaded since `before` was taken. Those pages are never written, so the system reads
// them back from the files when they are touched again; the objects' data stays. The loader's list is read
// under its own lock, so an object that loads meanwhile is either whole in it or not in it, and the
// segments of a loaded object are never mapped anew. Objects with relocations in their code are left alone.
void releaseObjectsLoadedSince(const std::vector<std::uintptr_t>& before);
// The same for the shared objects loaded at `bases` (sorted) that are still loaded.
void releaseObjects(const std::vector<std::uintptr_t>& bases);
// The same for the program's own code and constants: the executable (the small host program) and the
// shared object that holds `code` (the address of a function of the application's library, where the
// application's code lives).
void releaseProgramCode(const void* code);

}  // namespace talemo::platform
