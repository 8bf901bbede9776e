#pragma once

// A small fixed pool of worker threads with a name of their own (as the system's tools show the threads),
// kept for the life of the process. Threads that come and go each leave the allocator an arena of memory it
// never gives back; a few named threads that stay reuse theirs, and a thread list says what each one is.
#include <QByteArray>
#include <QThreadPool>
#include <functional>

namespace talemo::state {

class NamedPool {
public:
    // `name`: at most 15 characters (the system's limit).
    NamedPool(const char* name, int threads);
    NamedPool(const NamedPool&) = delete;
    NamedPool& operator=(const NamedPool&) = delete;

    void start(std::function<void()> job);
    QThreadPool& pool() { return pool_; }
    int threads() const { return pool_.maxThreadCount(); }

private:
    QByteArray name_;
    QThreadPool pool_;
};

// The shared pool (QThreadPool::globalInstance) bounded to a few threads: its default, one thread per core,
// lets a burst of short jobs start a dozen threads, each with an arena of its own.
inline constexpr int kSharedPoolThreads = 4;
void boundSharedPool();

// The pool of the application's own background work (decodes, file reads, checks, players and sound outputs
// ended). The shared pool is left to the toolkit: its painter fills every area taller than a few dozen rows
// in parallel there while the UI thread waits for the pieces, so a long job of the application queued in
// the shared pool would hold the paint of the window until it ended.
NamedPool& workerPool();
// Waits until the application's background work has ended (the application's end; tests).
void waitForWorkers();

}  // namespace talemo::state
