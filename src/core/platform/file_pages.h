#pragma once

// The pages of mapped files (the libraries the client opens on first use) as the process holds them, and
// their release. A mapped file's page that was never written is the file's own: the system reads it back from
// the file (from its file cache, as a rule) the next time it is touched, so giving it back loses nothing.
// Code that ran once (a library's first use) keeps its pages resident otherwise. Both functions read
// /proc/self/smaps: a worker's work.
#include <cstddef>
#include <string>
#include <vector>

namespace talemo::platform {

struct FileResidence {
    std::size_t resident = 0;    // bytes of the files' mappings in memory
    std::size_t releasable = 0;  // of them, the files' own unchanged pages (code and constants)
};

// `files`: sorted paths as the system names their mappings (links resolved).
FileResidence fileResidence(const std::vector<std::string>& files);
// Gives the unchanged pages of `files` back; returns how many bytes it gave.
std::size_t releaseFilePages(const std::vector<std::string>& files);

}  // namespace talemo::platform
