// The pages of mapped files given back: only the files' own unchanged pages go; a page the process wrote
// (copied on the write, or swapped out since) keeps its bytes.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/platform/file_pages.h"

using namespace talemo;

namespace {

// A file of two pages of `fill` in the temporary folder, removed with the object.
struct PageFile {
    std::string path;
    std::size_t size = 0;
    explicit PageFile(char fill) {
        size = 2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        char name[] = "/tmp/talemo-file-pages-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        const std::string bytes(size, fill);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        char resolved[PATH_MAX] = {};
        EXPECT_NE(realpath(name, resolved), nullptr);
        path = resolved;
    }
    ~PageFile() { unlink(path.c_str()); }
    char* map(int protection) const {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        void* at = mmap(nullptr, size, protection, MAP_PRIVATE, fd, 0);
        close(fd);
        EXPECT_NE(at, MAP_FAILED);
        return static_cast<char*>(at);
    }
};

const char* const kSmaps =
    "7f0000000000-7f0000002000 r--p 00000000 08:01 1234                       /usr/lib/libone.so.1\n"
    "Size:                  8 kB\n"
    "Rss:                   8 kB\n"
    "Anonymous:             0 kB\n"
    "Swap:                  4 kB\n"
    "SwapPss:               4 kB\n"
    "VmFlags: rd mr mw me sd\n"
    "7f0000002000-7f0000004000 r--p 00002000 08:01 1234                       /usr/lib/libone.so.1\n"
    "Size:                  8 kB\n"
    "Rss:                   8 kB\n"
    "Anonymous:             0 kB\n"
    "Swap:                  0 kB\n"
    "SwapPss:               0 kB\n"
    "VmFlags: rd mr mw me sd\n"
    "7f0000004000-7f0000006000 r--p 00004000 08:01 1234                       /usr/lib/libone.so.1\n"
    "Rss:                   8 kB\n"
    "Anonymous:             0 kB\n"
    "Swap:                  0 kB\n"
    "SwapPss:               4 kB\n"
    "7f0000006000-7f0000008000 r--p 00006000 08:01 1234                       /usr/lib/libone.so.1\n"
    "Rss:                   8 kB\n"
    "Anonymous:             4 kB\n"
    "Swap:                  0 kB\n"
    "7f0000008000-7f000000a000 rw-p 00008000 08:01 1234                       /usr/lib/libone.so.1\n"
    "Rss:                   8 kB\n"
    "Anonymous:             0 kB\n"
    "Swap:                  0 kB\n"
    "7f000000a000-7f000000c000 r--p 0000a000 08:01 1234                       /usr/lib/libone.so.1\n"
    "Rss:                   8 kB\n"
    "Anonymous:             0 kB\n"
    "Swap:                  0 kB\n"
    "VmFlags: rd mr mw me lo sd\n";

}  // namespace

TEST(FilePagesTest, TheSmapsTextIsReadWithItsSwappedPages) {
    const std::vector<platform::FileMapping> mappings = platform::parseSmaps(kSmaps);
    ASSERT_EQ(mappings.size(), 6u);
    EXPECT_EQ(mappings[0].start, 0x7f0000000000u);
    EXPECT_EQ(mappings[0].end, 0x7f0000002000u);
    EXPECT_EQ(mappings[0].path, "/usr/lib/libone.so.1");
    EXPECT_EQ(mappings[0].rssKiB, 8u);
    EXPECT_EQ(mappings[0].swapKiB, 4u);
    EXPECT_EQ(mappings[0].swapPssKiB, 4u);
    EXPECT_TRUE(mappings[5].locked);
}

TEST(FilePagesTest, OnlyMappingsWithNothingWrittenOrSwappedAreReleasable) {
    const std::vector<platform::FileMapping> mappings = platform::parseSmaps(kSmaps);
    ASSERT_EQ(mappings.size(), 6u);
    EXPECT_FALSE(platform::onlyFilePages(mappings[0])) << "pages swapped out";
    EXPECT_TRUE(platform::onlyFilePages(mappings[1]));
    EXPECT_FALSE(platform::onlyFilePages(mappings[2])) << "a share of swapped pages";
    EXPECT_FALSE(platform::onlyFilePages(mappings[3])) << "pages copied on a write";
    EXPECT_FALSE(platform::onlyFilePages(mappings[4])) << "writable";
    EXPECT_FALSE(platform::onlyFilePages(mappings[5])) << "locked";
}

TEST(FilePagesTest, AWrittenPrivateMappingKeepsItsBytes) {
    const PageFile file('a');
    char* pages = file.map(PROT_READ | PROT_WRITE);
    ASSERT_NE(pages, nullptr);
    std::memset(pages, 'b', file.size);
    ASSERT_EQ(mprotect(pages, file.size, PROT_READ), 0);

    platform::releaseFilePages({file.path});

    EXPECT_EQ(std::string(pages, file.size), std::string(file.size, 'b'));
    munmap(pages, file.size);
}

TEST(FilePagesTest, TheMappedFilesAreTheMappingsPathsOnceEach) {
    const PageFile file('m');
    const std::vector<std::string> before = platform::mappedFiles();
    EXPECT_FALSE(std::binary_search(before.begin(), before.end(), file.path));
    const char* pages = file.map(PROT_READ);
    const char* again = file.map(PROT_READ);
    const std::vector<std::string> files = platform::mappedFiles();
    EXPECT_EQ(std::count(files.begin(), files.end(), file.path), 1);
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    EXPECT_TRUE(
        std::none_of(files.begin(), files.end(), [](const std::string& f) { return f.front() != '/'; }));
    munmap(const_cast<char*>(pages), file.size);
    munmap(const_cast<char*>(again), file.size);
    const std::vector<std::string> after = platform::mappedFiles();
    EXPECT_FALSE(std::binary_search(after.begin(), after.end(), file.path));
}

TEST(FilePagesTest, AnUnchangedMappingIsGivenBackAndReadsTheFileAgain) {
    const PageFile file('c');
    const char* pages = file.map(PROT_READ);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(std::string(pages, file.size), std::string(file.size, 'c'));
    const platform::FileResidence before = platform::fileResidence({file.path});
    EXPECT_GT(before.releasable, 0u);

    EXPECT_GT(platform::releaseFilePages({file.path}), 0u);

    EXPECT_EQ(std::string(pages, file.size), std::string(file.size, 'c'));
    munmap(const_cast<char*>(pages), file.size);
}

namespace {

// Whether the page at `address` is in this process's memory (its page table's present bit).
bool pagePresent(const void* address) {
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t entry = 0;
    const off_t at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(address) / page * sizeof(entry));
    const bool read = pread(fd, &entry, sizeof(entry), at) == static_cast<ssize_t>(sizeof(entry));
    close(fd);
    return !read || (entry >> 63) != 0;
}

// The path of the mapped file that holds `address`, links resolved as the system names its mappings.
std::string fileOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX] = {};
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string();
}

}  // namespace

TEST(FilePagesTest, TheCodeOfWhatLoadedSinceAMarkIsGivenBackAndStillRuns) {
    // Qt is loaded with the program; the codec library is loaded after the mark.
    const std::string kept = fileOf(reinterpret_cast<const void*>(&qVersion));
    ASSERT_FALSE(kept.empty());
    const std::vector<std::uintptr_t> mark = platform::loadedObjectBases();
    void* codec = dlopen("libopus.so.0", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(codec, nullptr) << dlerror();
    using Version = const char* (*)();
    using Size = int (*)(int);
    const auto version = reinterpret_cast<Version>(dlsym(codec, "opus_get_version_string"));
    const auto size = reinterpret_cast<Size>(dlsym(codec, "opus_encoder_get_size"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(size, nullptr);
    const std::string name = version();
    const int bytes = size(2);
    EXPECT_GT(bytes, 0);
    const std::string loaded = fileOf(reinterpret_cast<const void*>(version));
    ASSERT_FALSE(loaded.empty());
    const platform::FileResidence codecBefore = platform::fileResidence({loaded});
    const platform::FileResidence qtBefore = platform::fileResidence({kept});
    ASSERT_GT(codecBefore.releasable, 0u);

    platform::releaseObjectsLoadedSince(mark);

    const platform::FileResidence codecAfter = platform::fileResidence({loaded});
    EXPECT_LT(codecAfter.resident, codecBefore.resident);
    EXPECT_LT(codecAfter.releasable, codecBefore.releasable);
    EXPECT_GE(platform::fileResidence({kept}).resident, qtBefore.resident) << "loaded before the mark";
    // The code reads back from the file and runs as before; the library's data kept its bytes.
    EXPECT_EQ(std::string(version()), name);
    EXPECT_EQ(size(2), bytes);
    dlclose(codec);
}

namespace {

// The codec library, loaded and run: a shared object of this test's own choosing.
struct Codec {
    using Version = const char* (*)();
    using Size = int (*)(int);
    void* handle = dlopen("libopus.so.0", RTLD_NOW | RTLD_LOCAL);
    Version version = handle ? reinterpret_cast<Version>(dlsym(handle, "opus_get_version_string")) : nullptr;
    Size size = handle ? reinterpret_cast<Size>(dlsym(handle, "opus_encoder_get_size")) : nullptr;
    ~Codec() {
        if (handle) dlclose(handle);
    }
    bool runs() const { return version && size && version()[0] != '\0' && size(2) > 0; }
};

}  // namespace

TEST(FilePagesTest, TheObjectsLoadedBetweenTwoMarksAreNamedAndGivenBack) {
    const std::string kept = fileOf(reinterpret_cast<const void*>(&qVersion));
    const std::vector<std::uintptr_t> before = platform::loadedObjectBases();
    const Codec codec;
    ASSERT_TRUE(codec.runs()) << dlerror();
    const std::vector<std::uintptr_t> after = platform::loadedObjectBases();
    std::vector<std::uintptr_t> loaded;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(loaded));
    const std::string file = fileOf(reinterpret_cast<const void*>(codec.version));
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> files = platform::objectFiles(loaded);
    EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << "the codec library is not named";
    EXPECT_EQ(std::find(files.begin(), files.end(), kept), files.end()) << "Qt was loaded before";
    const platform::FileResidence codecBefore = platform::fileResidence({file});
    const platform::FileResidence qtBefore = platform::fileResidence({kept});
    ASSERT_GT(codecBefore.releasable, 0u);

    Dl_info object{};
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(codec.version), &object), 0);
    ASSERT_TRUE(pagePresent(object.dli_fbase));

    platform::releaseObjects(loaded);

    // The object's first page (its headers) stays given back: the release read them before it.
    EXPECT_FALSE(pagePresent(object.dli_fbase)) << "the headers were read back after the release";
    EXPECT_LT(platform::fileResidence({file}).resident, codecBefore.resident);
    EXPECT_GE(platform::fileResidence({kept}).resident, qtBefore.resident) << "not between the marks";
    EXPECT_TRUE(codec.runs());
}

// The program given back is the executable and the object that holds the application's code (here the
// codec library stands for it, named by one of its functions); the other objects keep their pages.
TEST(FilePagesTest, TheProgramsCodeAndTheApplicationLibrarysAreGivenBackAndRunOn) {
    char resolved[PATH_MAX] = {};
    ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
    const std::string program = resolved;
    const std::string kept = fileOf(reinterpret_cast<const void*>(&qVersion));
    const Codec codec;
    ASSERT_TRUE(codec.runs()) << dlerror();
    const std::string library = fileOf(reinterpret_cast<const void*>(codec.version));
    ASSERT_FALSE(library.empty());
    const platform::FileResidence before = platform::fileResidence({program});
    const platform::FileResidence libraryBefore = platform::fileResidence({library});
    const platform::FileResidence qtBefore = platform::fileResidence({kept});
    ASSERT_GT(before.releasable, 0u);
    ASSERT_GT(libraryBefore.releasable, 0u);

    platform::releaseProgramCode(reinterpret_cast<const void*>(codec.size));

    // Read at once: the code that reads it is read back first, a few pages of the whole.
    const platform::FileResidence after = platform::fileResidence({program});
    EXPECT_LT(after.resident, before.resident);
    EXPECT_LT(after.releasable, before.releasable);
    const platform::FileResidence libraryAfter = platform::fileResidence({library});
    EXPECT_LT(libraryAfter.resident, libraryBefore.resident) << "the application's library kept its code";
    EXPECT_LT(libraryAfter.releasable, libraryBefore.releasable);
    EXPECT_GE(platform::fileResidence({kept}).resident, qtBefore.resident) << "another object's code went";
    // The program goes on: the test framework's code runs from the pages read back, the library's too.
    EXPECT_EQ(platform::parseSmaps(kSmaps).size(), 6u);
    EXPECT_TRUE(codec.runs());
}
