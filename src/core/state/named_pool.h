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

}  // namespace talemo::state
