#include "core/state/named_pool.h"

#include <QSemaphore>
#include <algorithm>
#include <atomic>
#include <memory>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#endif

namespace talemo::state {

namespace {

// Posts one job per thread of `pool` that waits until every one has started, so that each takes a thread
// of its own; a job that waits in vain (the pool's threads were busy) gives up after a while.
void occupyEveryThread(QThreadPool& pool, const std::function<void(std::function<void()>)>& post) {
    const int count = pool.maxThreadCount();
    if (count < 2) {
        post([] {});
        return;
    }
    auto gate = std::make_shared<QSemaphore>(0);
    auto arrived = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < count; ++i) {
        post([gate, arrived, count] {
            if (arrived->fetch_add(1) + 1 == count)
                gate->release(count - 1);
            else
                gate->tryAcquire(1, 2000);
        });
    }
}

}  // namespace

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
    // Its threads start now and stay: a thread started later by a job posted from the window's thread
    // would be made on that thread, which then waits on the loader's lock while a worker loads a library.
    static NamedPool* pool = [] {
        auto* made = new NamedPool("talemo-work", kSharedPoolThreads);
        occupyEveryThread(made->pool(), [made](std::function<void()> job) { made->start(std::move(job)); });
        return made;
    }();
    return *pool;
}

void waitForWorkers() {
    workerPool().pool().waitForDone();
}

void boundSharedPool() {
    QThreadPool* shared = QThreadPool::globalInstance();
    shared->setMaxThreadCount(std::min(shared->maxThreadCount(), kSharedPoolThreads));
    // Its threads start now and stay for the life of the process: the painter posts to it while the
    // window's thread waits, so a thread made then (after one expired) would hold the paint for as long as
    // a worker loading a library holds the loader's lock.
    static bool started = false;
    if (started) return;
    started = true;
    shared->setExpiryTimeout(-1);
    occupyEveryThread(*shared, [shared](std::function<void()> job) { shared->start(std::move(job)); });
}

}  // namespace talemo::state
