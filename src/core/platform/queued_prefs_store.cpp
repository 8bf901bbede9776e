#include "core/platform/queued_prefs_store.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace talemo::platform {

struct QueuedPrefsStore::Relay : QObject {
    std::function<void(const QStringList&)> listener;
};

struct QueuedPrefsStore::Worker {
    Worker(std::shared_ptr<PrefsStore> store, Relay* relay) : inner(std::move(store)), relay(relay) {}

    // The inner store: used under `storeLock` only, by the worker and by the first read.
    std::shared_ptr<PrefsStore> inner;
    std::mutex storeLock;

    std::mutex lock;
    std::condition_variable wake;     // a change was queued, or the store ends
    std::condition_variable written;  // a run was written
    std::vector<PrefChange> queued;   // one entry per key, the latest change of it
    bool writing = false;
    bool ending = false;

    std::atomic<bool> lastWriteFailed = false;
    // -1 while nobody asked the inner store; then 0 or 1.
    std::atomic<int> unreadable = -1;

    // Outlives the thread (joined first); the failure listener is called through it on its own thread.
    QueuedPrefsStore::Relay* relay;

    std::thread thread;

    void enqueue(PrefChange change) {
        {
            const std::lock_guard guard(lock);
            bool replaced = false;
            for (PrefChange& q : queued) {
                if (q.key == change.key) {
                    q.value = std::move(change.value);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) queued.push_back(std::move(change));
        }
        wake.notify_one();
    }

    void tellFailure(const std::vector<PrefChange>& run) const {
        QStringList keys;
        for (const PrefChange& change : run) keys.push_back(change.key);
        Relay* to = relay;
        QMetaObject::invokeMethod(
            to,
            [to, keys] {
                if (to->listener) to->listener(keys);
            },
            Qt::QueuedConnection);
    }

    void run() {
        std::unique_lock held(lock);
        for (;;) {
            wake.wait(held, [this] { return ending || !queued.empty(); });
            if (queued.empty()) return;  // ending, all written
            std::vector<PrefChange> run = std::exchange(queued, {});
            writing = true;
            held.unlock();
            bool ok = false;
            bool unreadableNow = false;
            {
                const std::lock_guard store(storeLock);
                ok = inner->apply(run);
                unreadableNow = inner->unreadable();
            }
            lastWriteFailed = !ok;
            unreadable = unreadableNow ? 1 : 0;
            if (!ok) tellFailure(run);
            held.lock();
            writing = false;
            written.notify_all();
        }
    }
};

QueuedPrefsStore::QueuedPrefsStore(std::shared_ptr<PrefsStore> inner)
    : relay_(std::make_unique<Relay>()), worker_(std::make_shared<Worker>(std::move(inner), relay_.get())) {
    worker_->thread = std::thread([worker = worker_.get()] { worker->run(); });
}

QueuedPrefsStore::~QueuedPrefsStore() {
    {
        const std::lock_guard guard(worker_->lock);
        worker_->ending = true;
    }
    worker_->wake.notify_one();
    worker_->thread.join();
}

PrefEntries QueuedPrefsStore::readAll() {
    const std::lock_guard store(worker_->storeLock);
    PrefEntries entries = worker_->inner->readAll();
    worker_->unreadable = worker_->inner->unreadable() ? 1 : 0;
    return entries;
}

// Each answer is read before the change is queued: it tells of the writes finished before this call, never
// of this change's own write, which the worker may already have finished by the time the call returns.
bool QueuedPrefsStore::set(const QString& key, const PrefValue& value) {
    const bool failed = worker_->lastWriteFailed;
    worker_->enqueue({key, value});
    return !failed;
}

bool QueuedPrefsStore::remove(const QString& key) {
    const bool failed = worker_->lastWriteFailed;
    worker_->enqueue({key, std::nullopt});
    return !failed;
}

bool QueuedPrefsStore::apply(const std::vector<PrefChange>& changes) {
    const bool failed = worker_->lastWriteFailed;
    for (const PrefChange& change : changes) worker_->enqueue(change);
    return !failed;
}

bool QueuedPrefsStore::unreadable() const {
    const int known = worker_->unreadable;
    if (known >= 0) return known == 1;
    const std::lock_guard store(worker_->storeLock);
    const bool now = worker_->inner->unreadable();
    worker_->unreadable = now ? 1 : 0;
    return now;
}

void QueuedPrefsStore::setWriteFailureListener(std::function<void(const QStringList&)> listener) {
    relay_->listener = std::move(listener);
}

bool QueuedPrefsStore::drain(std::chrono::milliseconds bound) {
    std::unique_lock held(worker_->lock);
    return worker_->written.wait_for(held, bound,
                                     [this] { return worker_->queued.empty() && !worker_->writing; });
}

}  // namespace talemo::platform
