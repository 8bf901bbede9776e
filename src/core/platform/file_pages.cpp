#include "core/platform/file_pages.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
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

namespace {

// Whether an object's dynamic section asks for relocations in its code (its code pages are written then).
bool relocatesItsCode(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC) continue;
        const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
        for (; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL) return true;
            if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)) return true;
        }
    }
    return false;
}

// Drops the pages of the segments `info`'s object maps without write access: whole pages of the file's
// bytes only (past them a segment may share its last page with the next one's). The ranges are read first:
// the program headers lie in the first of those segments, and read after its drop they would be read back
// from the file (with the pages around them).
void dropCodeSegments(const dl_phdr_info* info, std::uintptr_t page) {
    if (relocatesItsCode(info)) return;
    struct Range {
        std::uintptr_t start, end;
    };
    std::array<Range, 16> ranges{};
    std::size_t count = 0;
    for (int i = 0; i < info->dlpi_phnum && count < ranges.size(); ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) || header.p_filesz == 0) continue;
        const std::uintptr_t from = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t start = (from + page - 1) & ~(page - 1);
        const std::uintptr_t end = (from + header.p_filesz) & ~(page - 1);
        if (end > start) ranges[count++] = {start, end};
    }
    for (std::size_t i = 0; i < count; ++i)
        madvise(reinterpret_cast<void*>(ranges[i].start), ranges[i].end - ranges[i].start, MADV_DONTNEED);
}

// Which objects of the loader's list a walk gives back.
struct CodeRelease {
    enum class Pick { since, only, program } pick = Pick::since;
    const std::vector<std::uintptr_t>* bases = nullptr;  // since: the objects before; only: the objects
    std::uintptr_t library = 0;  // program: the load address of the application's library
    std::uintptr_t page = 4096;
    bool first = true;
};

// One object of the loader's list, which names the program first. The advice is given within the walk: the
// list's lock keeps an object from being unloaded before its pages are dropped.
int releaseCodeOf(dl_phdr_info* info, std::size_t, void* data) {
    auto* release = static_cast<CodeRelease*>(data);
    const bool program = std::exchange(release->first, false);
    if (release->pick == CodeRelease::Pick::program) {
        if (program || (release->library && info->dlpi_addr == release->library))
            dropCodeSegments(info, release->page);
        return 0;
    }
    // The system's own object (the kernel's page of calls) has no path.
    if (program || !info->dlpi_name || info->dlpi_name[0] != '/') return 0;
    const bool listed = std::binary_search(release->bases->begin(), release->bases->end(), info->dlpi_addr);
    if (listed == (release->pick == CodeRelease::Pick::only)) dropCodeSegments(info, release->page);
    return 0;
}

void releaseCodeWith(CodeRelease release) {
    release.page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    dl_iterate_phdr(&releaseCodeOf, &release);
}

}  // namespace

std::vector<std::uintptr_t> loadedObjectBases() {
    std::vector<std::uintptr_t> bases;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            static_cast<std::vector<std::uintptr_t>*>(data)->push_back(info->dlpi_addr);
            return 0;
        },
        &bases);
    std::sort(bases.begin(), bases.end());
    return bases;
}

const std::vector<std::uintptr_t>& objectsBeforeMediaStart() {
    static const std::vector<std::uintptr_t> mark = loadedObjectBases();
    return mark;
}

std::vector<std::string> objectFiles(const std::vector<std::uintptr_t>& bases) {
    struct Walk {
        const std::vector<std::uintptr_t>* bases;
        std::vector<std::string> names;
    } walk{&bases, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* w = static_cast<Walk*>(data);
            if (info->dlpi_name && info->dlpi_name[0] == '/' &&
                std::binary_search(w->bases->begin(), w->bases->end(), info->dlpi_addr))
                w->names.emplace_back(info->dlpi_name);
            return 0;
        },
        &walk);
    std::vector<std::string> files;
    for (const std::string& name : walk.names) {
        if (char* real = realpath(name.c_str(), nullptr)) {
            files.emplace_back(real);
            std::free(real);
        }
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

void releaseObjectsLoadedSince(const std::vector<std::uintptr_t>& before) {
    CodeRelease release;
    release.bases = &before;
    releaseCodeWith(release);
}

void releaseObjects(const std::vector<std::uintptr_t>& bases) {
    CodeRelease release;
    release.pick = CodeRelease::Pick::only;
    release.bases = &bases;
    releaseCodeWith(release);
}

void releaseProgramCode(const void* code) {
    CodeRelease release;
    release.pick = CodeRelease::Pick::program;
    // The loader's own record of the object that holds `code` (not its headers, which a release before
    // may have given back).
    Dl_info info{};
    link_map* object = nullptr;
    if (dladdr1(code, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) != 0 && object)
        release.library = object->l_addr;
    releaseCodeWith(release);
}

}  // namespace talemo::platform
