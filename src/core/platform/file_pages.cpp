#include "core/platform/file_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace talemo::platform {

namespace {

// Calls `each` with every mapping `smaps` describes.
template <typename Each>
void forEachMappingIn(std::FILE* smaps, Each each) {
    char* line = nullptr;
    std::size_t capacity = 0;
    FileMapping current;
    bool have = false;
    while (getline(&line, &capacity, smaps) > 0) {
        const char first = line[0];
        const bool header = (first >= '0' && first <= '9') || (first >= 'a' && first <= 'f');
        if (header) {
            if (have) each(current);
            current = FileMapping{};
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
            else if (std::strncmp(line, "Swap:", 5) == 0)
                current.swapKiB = std::strtoul(line + 5, nullptr, 10);
            else if (std::strncmp(line, "SwapPss:", 8) == 0)
                current.swapPssKiB = std::strtoul(line + 8, nullptr, 10);
            else if (std::strncmp(line, "VmFlags:", 8) == 0)
                current.locked = std::strstr(line + 8, " lo") != nullptr;
        }
    }
    if (have) each(current);
    std::free(line);
}

// Calls `each` with every mapping of this process; false when smaps could not be read.
template <typename Each>
bool forEachMapping(Each each) {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return false;
    forEachMappingIn(smaps, each);
    std::fclose(smaps);
    return true;
}

}  // namespace

std::vector<FileMapping> parseSmaps(const std::string& text) {
    std::vector<FileMapping> mappings;
    if (text.empty()) return mappings;
    std::string copy = text;
    std::FILE* smaps = fmemopen(copy.data(), copy.size(), "r");
    if (!smaps) return mappings;
    forEachMappingIn(smaps, [&](const FileMapping& m) { mappings.push_back(m); });
    std::fclose(smaps);
    return mappings;
}

bool onlyFilePages(const FileMapping& m) {
    return !m.writable && m.privateMap && !m.locked && m.anonymousKiB == 0 && m.swapKiB == 0 &&
           m.swapPssKiB == 0 && m.rssKiB > 0;
}

std::vector<std::string> mappedFiles() {
    std::vector<std::string> files;
    forEachMapping([&](const FileMapping& m) {
        if (!m.path.empty() && m.path.front() == '/') files.push_back(m.path);
    });
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

FileResidence fileResidence(const std::vector<std::string>& files) {
    FileResidence residence;
    forEachMapping([&](const FileMapping& m) {
        if (!std::binary_search(files.begin(), files.end(), m.path)) return;
        residence.resident += m.rssKiB * 1024;
        if (onlyFilePages(m)) residence.releasable += m.rssKiB * 1024;
    });
    return residence;
}

std::size_t releaseFilePages(const std::vector<std::string>& files) {
    std::vector<FileMapping> drop;
    forEachMapping([&](const FileMapping& m) {
        if (onlyFilePages(m) && std::binary_search(files.begin(), files.end(), m.path)) drop.push_back(m);
    });
    std::size_t released = 0;
    for (const FileMapping& m : drop) {
        if (madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) == 0)
            released += m.rssKiB * 1024;
    }
    return released;
}

}  // namespace talemo::platform
