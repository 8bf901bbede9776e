#include "core/platform/file_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talemo::platform {

namespace {

// One mapping of /proc/self/smaps with the figures these pages need.
struct Mapping {
    std::uintptr_t start = 0, end = 0;
    bool writable = false, privateMap = false, locked = false;
    std::string path;
    std::size_t rssKiB = 0, anonymousKiB = 0;
};

// Calls `each` with every mapping of this process; false when smaps could not be read.
template <typename Each>
bool forEachMapping(Each each) {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return false;
    char* line = nullptr;
    std::size_t capacity = 0;
    Mapping current;
    bool have = false;
    while (getline(&line, &capacity, smaps) > 0) {
        const char first = line[0];
        const bool header = (first >= '0' && first <= '9') || (first >= 'a' && first <= 'f');
        if (header) {
            if (have) each(current);
            current = Mapping{};
            have = true;
            char perms[8] = {};
            int pathAt = 0;
            unsigned long start = 0, end = 0;
            if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3) {
                have = false;
                continue;
            }
            current.start = start;
            current.end = end;
            current.writable = perms[1] == 'w';
            current.privateMap = perms[3] == 'p';
            std::string path = pathAt > 0 ? std::string(line + pathAt) : std::string();
            while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
            current.path = std::move(path);
        } else if (have) {
            if (std::strncmp(line, "Rss:", 4) == 0)
                current.rssKiB = std::strtoul(line + 4, nullptr, 10);
            else if (std::strncmp(line, "Anonymous:", 10) == 0)
                current.anonymousKiB = std::strtoul(line + 10, nullptr, 10);
            else if (std::strncmp(line, "VmFlags:", 8) == 0)
                current.locked = std::strstr(line + 8, " lo") != nullptr;
        }
    }
    if (have) each(current);
    std::free(line);
    std::fclose(smaps);
    return true;
}

// A page that is the file's own and was never written: read-only, private, none of it copied on a write
// (the loader's relocated tables are), not locked. Dropping it loses nothing.
bool onlyFilePages(const Mapping& m) {
    return !m.writable && m.privateMap && !m.locked && m.anonymousKiB == 0 && m.rssKiB > 0;
}

}  // namespace

FileResidence fileResidence(const std::vector<std::string>& files) {
    FileResidence residence;
    forEachMapping([&](const Mapping& m) {
        if (!std::binary_search(files.begin(), files.end(), m.path)) return;
        residence.resident += m.rssKiB * 1024;
        if (onlyFilePages(m)) residence.releasable += m.rssKiB * 1024;
    });
    return residence;
}

std::size_t releaseFilePages(const std::vector<std::string>& files) {
    std::vector<Mapping> drop;
    forEachMapping([&](const Mapping& m) {
        if (onlyFilePages(m) && std::binary_search(files.begin(), files.end(), m.path)) drop.push_back(m);
    });
    std::size_t released = 0;
    for (const Mapping& m : drop) {
        if (madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) == 0)
            released += m.rssKiB * 1024;
    }
    return released;
}

}  // namespace talemo::platform
