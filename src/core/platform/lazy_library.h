#pragma once

#include <QCoroTask>
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace talemo::platform {

// A shared library the client opens on its first use instead of at start: the media player, the sticker
// animation renderer. Its first load maps the library and its dependencies (libmpv's alone are more than
// two hundred files and 45 MB), so it is a worker's work: `loadInWorker()` from the UI thread, `load()` on a
// worker. A failed load is kept (with the loader's text) and not retried; `missingText()` says which file is
// missing, for the log and for the screen that needed it.
//
// A test points a library at another file with `TALEMO_LIBRARY_<NAME>` in the environment (the name in
// capitals, "TALEMO_LIBRARY_MPV=/nowhere/libmpv.so.2") or with `setFileForTests`.
class LazyLibrary {
public:
    // `name` is the short name used in logs and in the environment ("mpv"); `file` the file name the
    // dynamic loader looks up ("libmpv.so.2").
    LazyLibrary(const char* name, const char* file);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library if no load was tried yet; true when it is open. Blocks while it maps the files: call
    // it on a worker (a second caller waits for a load in progress).
    bool load();
    // Runs `load()` on a worker when no load was tried yet; completes at once otherwise.
    QCoro::Task<bool> loadInWorker();
    // Whether a load was tried and opened the library.
    bool loaded() const { return state_.load(std::memory_order_acquire) == State::open; }
    // Whether a load was tried and failed.
    bool failed() const { return state_.load(std::memory_order_acquire) == State::failed; }
    // A symbol of the open library (loading it first when no load was tried); null when missing.
    void* symbol(const char* name);
    // A symbol of the library as it was once opened in this process, even after a later load failed (a
    // test's reset): what the library's own threads and the objects it already made call. Loads it first
    // when it was never open.
    void* symbolOfAnyLoad(const char* name);
    // "the library libmpv.so.2 is missing (<the loader's text>)", empty while no load failed.
    QString missingText() const;
    const char* name() const { return name_; }
    // The file the next load opens: the environment's or the test's choice, else the default file.
    QString file() const;

    // Told of every failed load (the library's file and the text of `missingText`), on the thread that
    // tried it: the application shows it to the user. One for the process; none by default.
    using MissingReporter = std::function<void(const QString& file, const QString& text)>;
    static void setMissingReporter(MissingReporter reporter);

    // The library's files as they sit in memory: the library and the dependencies its load mapped. Resident
    // is what the process holds of their mappings; releasable the part of it that is the files' own
    // unchanged pages (code and constants), which the system reads back from the file the next time they
    // are touched. Reads /proc/self/smaps: a worker's work.
    struct Residence {
        std::size_t resident = 0;
        std::size_t releasable = 0;
    };
    Residence residence() const;
    // Gives the unchanged pages of the library's files back to the system (what `residence` calls
    // releasable) and returns how many bytes it gave. The library stays open and its functions keep
    // working: a page touched again is read back from the file, so a library not used for a while costs
    // only the memory it wrote. Nothing when it is not open. A worker's work.
    std::size_t releasePages();

    // Tests: the file to open instead (empty: the default), and forgetting the last load (the library
    // stays mapped; the next load opens the chosen file).
    void setFileForTests(const QString& file);
    void resetForTests();

private:
    enum class State { untried, open, failed };
    const char* name_;
    const char* file_;
    std::atomic<State> state_{State::untried};
    mutable std::mutex lock_;
    void* handle_ = nullptr;
    std::vector<std::string> files_;          // the files the load mapped (sorted)
    std::atomic<void*> everOpened_{nullptr};  // never closed
    QString error_;
    QString testFile_;
};

}  // namespace talemo::platform
