#include "core/state/named_pool.h"

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#endif

namespace talemo::state {

NamedPool::NamedPool(const char* name, int threads) : name_(QByteArray(name).left(15)) {
    pool_.setObjectName(QString::fromLatin1(name_));
    pool_.setMaxThreadCount(std::max(1, threads));
    // The threads stay: a thread that ends leaves its memory arena behind for the next one anyway.
    pool_.setExpiryTimeout(-1);
}

void NamedPool::start(std::function<void()> job) {
    pool_.start([name = name_, job = std::move(job)] {
#if defined(Q_OS_LINUX)
        static thread_local bool named = false;
        if (!named) {
            pthread_setname_np(pthread_self(), name.constData());
            named = true;
        }
#endif
        job();
    });
}

NamedPool& workerPool() {
    // Never destroyed: the application waits for it as it ends (waitForWorkers), and a job still queued at
    // the process's exit must not find its pool gone.
    static NamedPool* pool = new NamedPool("talemo-work", kSharedPoolThreads);
    return *pool;
}

void waitForWorkers() {
    workerPool().pool().waitForDone();
}

void boundSharedPool() {
    QThreadPool* shared = QThreadPool::globalInstance();
    shared->setMaxThreadCount(std::min(shared->maxThreadCount(), kSharedPoolThreads));
}

}  // namespace talemo::state
