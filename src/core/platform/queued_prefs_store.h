#pragma once

#include <chrono>
#include <memory>

#include "core/platform/prefs_store.h"

namespace talemo::platform {

// A preferences store that writes on a worker thread of its own, so that no change waits for the disk on
// the UI thread (a slider sends a change per step; each write of a file store ends in an fsync). Changes
// are queued and written by the inner store in runs: the worker takes all that is queued, later changes of
// a key replacing earlier ones not yet written (the last value is the one that lands), and hands them to
// the inner store in one apply, which keeps its own rules: the atomic replace of the file, and a file that
// could not be read is never overwritten. The front's copy of the values is what the application reads
// meanwhile.
//
// readAll and unreadable ask the inner store under the lock the worker writes under; the front reads all
// only at first use, before it has changed anything. Destroying the store writes what is still queued.
class QueuedPrefsStore : public PrefsStore {
public:
    explicit QueuedPrefsStore(std::shared_ptr<PrefsStore> inner);
    ~QueuedPrefsStore() override;
    QueuedPrefsStore(const QueuedPrefsStore&) = delete;
    QueuedPrefsStore& operator=(const QueuedPrefsStore&) = delete;

    PrefEntries readAll() override;
    // Queue the change and return at once: false when the last write the worker finished before the call
    // failed (its reason is on the debug console), true otherwise.
    bool set(const QString& key, const PrefValue& value) override;
    bool remove(const QString& key) override;
    bool apply(const std::vector<PrefChange>& changes) override;
    // The inner store's answer as of the last run written (or of the first read before any).
    bool unreadable() const override;
    // Waits at most `bound` for the queue to be written out; whether it was.
    bool drain(std::chrono::milliseconds bound) override;
    // Called on the thread that made the store, after each run whose write failed, with the run's keys.
    void setWriteFailureListener(std::function<void(const QStringList& keys)> listener) override;

private:
    struct Worker;
    struct Relay;
    // Lives on the making thread; the worker posts failures to it, so none arrives after it is gone.
    std::unique_ptr<Relay> relay_;
    std::shared_ptr<Worker> worker_;
};

}  // namespace talemo::platform
