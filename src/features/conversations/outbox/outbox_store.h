#pragma once

// Where the outbox engine keeps each user's snapshot: the file store of the desktop client (one sealed file
// per profile, gateway address and user), or a store in memory where no platform store is installed. The
// store is process-wide: it outlives an account switch, and every account container reaches the same one
// through outboxStoreProvider.
//
// Loading tells "nothing stored" apart from "damaged" (the file is set aside under a unique name and the
// user starts empty) and from "could not read" (a read error, the protection key is unavailable right now,
// or a damaged file that could not be set aside): then the file stays as it is, and until a later load of
// that user succeeds the store refuses to write over it or delete it. Meanwhile the messages sent go to a
// second sealed file beside it (`saveAside`), which the next good load merges and the next write after it
// removes.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <set>

#include "core/state/provider.h"
#include "features/conversations/outbox/outbox_future.h"
#include "features/conversations/outbox/outbox_journal.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/conversations/outbox/outbox_write_queue.h"

namespace talemo::platform {
class DataProtection;
}

namespace talemo::conversations {

struct OutboxLoad {
    enum class Status { ok, absent, damaged, unreadable };
    Status status = Status::absent;
    OutboxSnapshot snapshot;
    QString reason;  // why damaged ("json", "unsealable", ...) or unreadable ("key unavailable", the error)

    bool unreadable() const { return status == Status::unreadable; }
};

// Raised by save and clear while the user's stored outbox could not be read: it is not overwritten.
class OutboxStoreBlocked : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutboxStore {
public:
    virtual ~OutboxStore() = default;
    // Never fails: every failure is a status.
    virtual OutboxFuture<OutboxLoad> load(const QString& userId) = 0;
    // Completes once this snapshot, or a newer one of the user, is written; fails when the write failed.
    virtual OutboxFuture<Done> save(const QString& userId, OutboxSnapshot snapshot) = 0;
    // Completes when the user's record is gone; never fails (a refusal is logged).
    virtual OutboxFuture<Done> clear(const QString& userId) = 0;
    // While the user's stored outbox could not be read: writes the snapshot (the messages sent since) to the
    // second file, which the next good load merges. Fails when it cannot be written (no key, no disk).
    virtual OutboxFuture<Done> saveAside(const QString& userId, OutboxSnapshot snapshot);
    // The user's data goes from this device (signing out, removing the account): the record, its set-aside
    // copies and the second file, also while the record could not be read. Never fails.
    virtual OutboxFuture<Done> wipe(const QString& userId) { return clear(userId); }
    // Nothing queued or running.
    virtual bool idle() const = 0;

    // Appends an item just enqueued to the user's journal at once, on the calling thread (one write(2), no
    // flush): once it returns true the item outlives the process, and the next save flushes it to disk.
    // False when the store keeps no journal for the user now (before the user's first load, while the
    // stored outbox could not be read, in memory): then only the save keeps the item. Throws when the
    // write failed.
    virtual bool journal(const QString& userId, const OutboxItem& item, bool takesDraft);
    // The composer drafts that went out with messages of the user's journals, for the drafts layer to drop
    // the copies it may still hold of them. Never fails (empty when nothing could be read).
    virtual OutboxFuture<std::vector<SentDraft>> sentDrafts(const QString& userId);
    // The drafts layer has stored the user's drafts without those: the notes of them may go.
    virtual void draftsSettled(const QString& userId);

    // The store of the process (installed at start), or none.
    static std::shared_ptr<OutboxStore> shared();
    static void installShared(std::shared_ptr<OutboxStore> store);
};

class MemoryOutboxStore final : public OutboxStore {
public:
    MemoryOutboxStore();
    OutboxFuture<OutboxLoad> load(const QString& userId) override;
    OutboxFuture<Done> save(const QString& userId, OutboxSnapshot snapshot) override;
    OutboxFuture<Done> clear(const QString& userId) override;
    bool idle() const override { return queue_.idle(); }
    // The decoded record of the user, outside the queue.
    OutboxSnapshot snapshotOf(const QString& userId) const;

private:
    std::shared_ptr<std::map<QString, QByteArray>> texts_;
    OutboxWriteQueue queue_;
};

class FileOutboxStore final : public OutboxStore {
public:
    using ProtectionSource = std::function<QCoro::Task<std::shared_ptr<const platform::DataProtection>>()>;
    struct Options {
        QString folder;                         // the profile's outbox folder
        QString gateway;                        // the gateway address the records are written for
        ProtectionSource protection = nullptr;  // default: the process's data protection
        int keepQuarantined = 3;                // set-aside copies kept per file, oldest dropped
    };
    explicit FileOutboxStore(Options options);
    ~FileOutboxStore() override;

    OutboxFuture<OutboxLoad> load(const QString& userId) override;
    OutboxFuture<Done> save(const QString& userId, OutboxSnapshot snapshot) override;
    OutboxFuture<Done> clear(const QString& userId) override;
    OutboxFuture<Done> saveAside(const QString& userId, OutboxSnapshot snapshot) override;
    OutboxFuture<Done> wipe(const QString& userId) override;
    bool idle() const override { return queue_.idle(); }
    bool journal(const QString& userId, const OutboxItem& item, bool takesDraft) override;
    OutboxFuture<std::vector<SentDraft>> sentDrafts(const QString& userId) override;
    void draftsSettled(const QString& userId) override;

    QString fileOf(const QString& userId) const;
    // The second file of a user whose stored outbox could not be read.
    QString asideFileOf(const QString& userId) const;
    const Options& options() const { return *options_; }

    static constexpr char magic[] = "TLOXS1";

private:
    struct Shared;
    std::shared_ptr<Options> options_;
    std::shared_ptr<Shared> shared_;
    OutboxWriteQueue queue_;
};

// The bytes of an outbox file: the magic "TLOXS1", then the record's text sealed with the data protection.
QByteArray sealOutboxText(const platform::DataProtection& protection, const QByteArray& text);

// The file store of this profile: "<application folder>/outbox/<profile or main>", for the configured
// gateway address.
std::shared_ptr<OutboxStore> createPlatformOutboxStore();

// Runs the event loop until the shared store has nothing left to write, at most `bound`. False when
// something was still being written.
bool drainOutboxWrites(std::chrono::milliseconds bound);

// The process's store when one is installed, else a store in memory of the container.
extern const state::Provider<std::shared_ptr<OutboxStore>> outboxStoreProvider;

}  // namespace talemo::conversations
