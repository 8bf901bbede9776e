#include "core/platform/file_io_queue.h"

#include <QThreadPool>

#include "core/platform/thread_signal_stack.h"

namespace talemo::platform {
namespace {

QThreadPool& pool() {
    // One thread: jobs run strictly in queue order.
    static QThreadPool* p = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(-1);
        return created;
    }();
    return *p;
}

}  // namespace

void FileIoQueue::post(std::function<void()> job) {
    pool().start([job = std::move(job)] {
        useOwnSignalStack();  // the pool's thread: a crash dump also for a stack overflow there
        job();
    });
}

void FileIoQueue::drain() {
    pool().waitForDone();
}

}  // namespace talemo::platform
