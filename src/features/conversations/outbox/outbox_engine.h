#pragma once

// The per-account send queue: every message the user sends becomes an OutboxItem here before anything goes
// over the wire. One lane per conversation; a lane sends its items strictly one at a time in sequence order;
// each item's state is written ahead to the store before it is emitted, and every resend carries the same
// client id, so the server stores a message at most once. Items survive restarts and reconnects; cancelled
// items that may have been stored leave a tombstone that finds and deletes the stored copy.
//
// UI thread only. Every asynchronous continuation carries the generation it started under and does nothing
// after a reset or dispose.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/state/alive_token.h"
#include "features/conversations/outbox/outbox_future.h"
#include "features/conversations/outbox/outbox_records.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::net {
class GatewayPort;
}

namespace talemo::conversations {

class OutboxStore;
struct OutboxLoad;

// Durations in microseconds.
struct OutboxTuning {
    std::int64_t queueGrace = 5'000'000;
    std::int64_t resendSpacing = 6'000'000;
    std::int64_t resendSlack = 2'000'000;
    std::int64_t writeAheadTimeout = 2'000'000;
    std::int64_t floodHoldLimit = 10'000'000;
    std::int64_t blockWindow = 60'000'000;
    std::int64_t uploadRetryDelay = 10'000'000;
    std::int64_t itemLifetime = 24LL * 3600 * 1'000'000;
    std::int64_t tombstoneLifetime = 24LL * 3600 * 1'000'000;
    int lookupPageSize = 200;
    int lookupMaxPages = 5;
    // Retries of a load that could not read the stored outbox: from the first delay, doubling, up to the
    // last.
    std::int64_t loadRetryFirst = 2'000'000;
    std::int64_t loadRetryMax = 300'000'000;
};

using Progress = std::function<void(double)>;

struct OutboxCollaborators {
    // The account's gateway, read at every send, lookup and delete.
    std::function<std::shared_ptr<net::GatewayPort>()> gateway;
    std::function<std::optional<QString>()> currentUserId;
    std::function<bool()> isConnected;
    state::Clock* clock = nullptr;
    std::shared_ptr<OutboxStore> store;
    // The newest confirmed message shown in a conversation.
    std::function<std::optional<QString>(const QString&)> confirmedTail = nullptr;
    // Once per outermost operation, the conversations whose lanes changed.
    std::function<void(const QSet<QString>&)> onChanged = nullptr;
    std::function<OutboxStoredDisposition(const OutboxItem&, const contracts::MessagePayload&)> onStored =
        nullptr;
    std::function<void(const OutboxItem&, const QString&)> onRefused = nullptr;
    std::function<QCoro::Task<contracts::AttachmentPayload>(OutboxItem, Progress)> uploadVoice = nullptr;
    std::function<void(const QString&, std::optional<double>)> onVoiceProgress = nullptr;
    std::function<void(const QString&)> onVoiceFileGone = nullptr;
    std::function<QCoro::Task<contracts::AttachmentPayload>(OutboxItem, OutboxFile, Progress)> uploadFile =
        nullptr;
    std::function<void(const QString&, std::optional<double>)> onFileProgress = nullptr;
    std::function<void(const OutboxItem&, const OutboxFile&, const contracts::AttachmentPayload&)>
        onFileUploaded = nullptr;
    std::function<void(const OutboxFile&)> onFileGone = nullptr;
    std::function<void(const QString&)> abortUpload = nullptr;
    // The stored outbox of the user was damaged and set aside: unsent messages could not be restored.
    std::function<void(const QString& userId)> onRestoreLost = nullptr;
    // The stored outbox could not be read and the messages sent since could not be written beside it
    // either: they live in memory only (true), or are safe again (false).
    std::function<void(bool memoryOnly)> onMemoryOnly = nullptr;
};

struct OutboxTicket {
    OutboxItem item;
    // Completes when the first save holding the item has finished (while the stored outbox could not be
    // read: when the second file was written). Fails with the store's error when that save failed, with
    // OutboxStoreBlocked when not even the second file could be written (the item is kept in memory only,
    // see `memoryOnly`), and with OutboxAbandoned when the engine was reset or disposed first; the item
    // stays queued in the first two cases.
    OutboxFuture<Done> persisted;
    // The stored message's id, or OutboxCancelled / OutboxNotSent / OutboxAbandoned.
    OutboxFuture<QString> serverId;
};

class OutboxEngine {
public:
    explicit OutboxEngine(OutboxCollaborators collaborators, OutboxTuning tuning = {});
    ~OutboxEngine();
    OutboxEngine(const OutboxEngine&) = delete;
    OutboxEngine& operator=(const OutboxEngine&) = delete;

    // ---- sending
    // Throws std::logic_error "outbox: disposed", "outbox: no signed-in user", "outbox: no conversation",
    // "outbox: account changed", or "outbox: a voice waveform holds 64 levels".
    OutboxTicket enqueue(OutboxDraft draft);
    // The conversation's items in sequence order, all phases; cached until the lane changes.
    std::shared_ptr<const std::vector<OutboxItem>> itemsOf(const QString& conversationId) const;
    std::optional<OutboxItem> item(const QString& clientId) const;
    std::vector<QString> conversations() const;
    void onConnectionChanged(bool connected);
    void setAckSerial(const QString& clientId, std::int64_t serial);

    // ---- user operations
    void retry(const QString& clientId);
    void cancelFile(const QString& clientId, const QString& fileKey);
    void deleteItem(const QString& clientId);
    bool mayBeStored(const QString& clientId) const;

    // ---- account life
    OutboxFuture<Done> hydrate(const QString& userId);
    OutboxFuture<Done> reset(bool wipe);
    // Hands the last snapshot to the store, then ends the engine for good.
    void dispose();
    bool disposed() const { return disposed_; }
    bool hydrated() const { return hydrated_; }
    // The stored outbox of the owner could not be read: it is neither written over nor deleted, and the
    // recordings must not be swept, until a later load succeeds.
    bool storeUnreadable() const { return storeUnreadable_; }
    // Messages sent while the stored outbox could not be read could not be written beside it either.
    bool memoryOnly() const { return memoryOnly_; }
    // Local files the outbox still needs; none while the stored outbox could not be read (every recording
    // may still belong to an unsent message then, so nothing may be swept).
    std::optional<std::set<QString>> voicePaths() const;
    // The save of the current state (for quitting): completes when written.
    OutboxFuture<Done> flush();

    // ---- what the conversation shows
    OutboxEchoResult onEcho(const contracts::MessagePayload& message);
    void resolveByTwin(const QString& conversationId, const QString& clientId, const QString& messageId);
    void dropAcked(const QString& clientId);
    void dropAckedById(const QString& conversationId, const QString& messageId);
    void dropReplyTarget(const QString& conversationId, const QString& messageId);
    bool hasTombstones(const QString& conversationId) const;
    void deleteTombstoned(const QString& conversationId, const QString& clientId, const QString& messageId);
    void dropConversation(const QString& conversationId);
    std::vector<OutboxTombstone> tombstones() const;

    const OutboxTuning& tuning() const { return tuning_; }
    Instant now() const;

private:
    struct Attempt {
        std::int64_t serial = 0;
        Instant startedAt;
        OutboxItem item;
        bool slack = false;
        bool emitted = false;
    };
    // What a look at a lane that changed nothing found: the state after its last item. Items appended after
    // it (a new item takes the highest sequence number) are then looked at alone, from this state, as long
    // as nothing else in the lane changed, nothing the lanes share changed, and the lane's noted wake-up
    // has not come.
    struct LaneScan {
        bool busy = false;
        bool blocked = false;
        std::optional<Instant> wake;
        Instant at;
        bool online = false;
        std::optional<Instant> floodUntil;
        std::int64_t lastSeq = 0;
    };
    struct Lane {
        std::vector<QString> order;
        std::unordered_map<QString, OutboxItem> items;
        std::uint64_t serial = 0;  // creation order: lanes are pumped in it
        std::optional<LaneScan> scan;
        std::vector<QString> appended;  // put after that look, in sequence order
    };
    enum class Reason { none, autoRetry, flood, manual, release, upload };

    template <class F>
    auto batch(F&& action);
    void settle();
    void put(OutboxItem item, bool notify = true, bool persist = true);
    OutboxItem* find(const QString& clientId);
    const OutboxItem* find(const QString& clientId) const;
    void remove(const QString& clientId, bool persist = true);
    void completeWaiter(const QString& clientId, const QString& serverId);
    void failWaiter(const QString& clientId, std::exception_ptr error);
    bool online() const;
    bool ownerCurrent() const;
    void markLane(const QString& conversationId);
    // Something in the lane changed that its last look did not see: the next look takes every item.
    void forgetScan(const QString& conversationId);

    void pumpAll();
    std::optional<Instant> pumpLane(const QString& conversationId, Instant now, bool everyItem);
    void setLaneWake(const QString& conversationId, std::optional<Instant> wake);
    void schedule(std::optional<Instant> wake, Instant now);
    void onTimer();
    void emitItem(const OutboxItem& item, Instant now);
    QCoro::Task<> writeAhead(QString clientId, std::int64_t serial, std::int64_t generation);
    void afterWriteAhead(const QString& clientId, std::int64_t serial, std::int64_t generation);
    void send(OutboxItem item, std::int64_t serial, std::int64_t generation);
    QCoro::Task<> sendTask(OutboxItem item, std::int64_t serial, std::int64_t generation);
    void onEmitted(const QString& clientId, std::int64_t serial, std::int64_t generation);
    void onSendOk(const QString& clientId, std::int64_t serial, std::int64_t generation,
                  const contracts::MessagePayload& stored);
    void onLateAck(const QString& clientId, std::int64_t generation, const contracts::MessagePayload& stored);
    void onSendError(const QString& clientId, std::int64_t serial, std::int64_t generation,
                     std::exception_ptr error);
    void confirm(const QString& conversationId, const QString& clientId, const QString& serverId,
                 const QString& reason, const std::optional<contracts::MessagePayload>& stored);

    QCoro::Task<> uploadVoiceThenSend(OutboxItem item, std::int64_t serial, std::int64_t generation);
    QCoro::Task<> uploadFilesThenSend(OutboxItem item, std::int64_t serial, std::int64_t generation);
    void continueFiles(const QString& clientId, std::int64_t serial, std::int64_t generation);
    void failUpload(OutboxItem item, std::exception_ptr error);
    const OutboxItem* currentAttempt(const QString& clientId, std::int64_t serial) const;
    void planUploadRetry(const OutboxItem& item);
    void onFlood(const OutboxItem& item, const Attempt& attempt, int seconds);
    bool isBlocking(const OutboxItem& item, Instant now) const;
    bool autoEligible(const OutboxItem& item, Instant now) const;
    void noteValve(const OutboxItem& item, Instant now);
    OutboxItem failItem(OutboxItem item, OutboxFailure failure, const QString& error, const QString& kind,
                        bool held = false, bool mayBeStored = false,
                        std::optional<Instant> notBefore = std::nullopt);
    OutboxItem requeue(OutboxItem item, Instant now, Reason reason);
    void cancel(const OutboxItem& item, const QString& why);
    void finishCancelled(const OutboxItem& item, bool mayExist, const QString& failureText);
    void releaseFile(const OutboxFile& file);
    // The recordings and kept copies of items that went unsent, let go once a save no longer holds them.
    struct GoneFiles {
        std::vector<QString> voices;
        std::vector<OutboxFile> files;
        bool empty() const { return voices.empty() && files.empty(); }
    };
    void letGo(const GoneFiles& gone);
    static bool hasNothing(const OutboxItem& item);

    void schedulePersist();
    OutboxFuture<Done> saveNow();
    OutboxSnapshot snapshot() const;
    QCoro::Task<> hydrateTask(QString userId, std::shared_ptr<OutboxPromise<Done>> done);
    void applyHydrate(const QString& userId, OutboxSnapshot snapshot);
    void scheduleLoadRetry();
    void onEdge();
    void resetMemory(bool wipe);
    void abandonWaiters();
    void abandonUnpersisted();
    void setMemoryOnly(bool memoryOnly);

    QString addTombstone(const OutboxItem& item, bool lookup);
    void setServerId(const QString& key, const QString& serverId);
    void runTombstoneWork();
    QCoro::Task<> runDelete(QString key);
    QCoro::Task<> runLookup(QString key);
    QString lookupCursor(const OutboxTombstone& tombstone) const;

    void info(const QString& text) const;
    void warn(const QString& text) const;

    OutboxCollaborators c_;
    OutboxTuning tuning_;
    state::Lifetime alive_;

    std::map<QString, Lane> lanes_;
    std::vector<QString> laneOrder_;
    std::unordered_map<QString, QString> index_;  // client id -> conversation id
    mutable std::map<QString, std::shared_ptr<const std::vector<OutboxItem>>> views_;
    std::unordered_map<QString, Attempt> attempts_;
    std::unordered_map<QString, OutboxPromise<QString>> waiters_;
    std::map<QString, OutboxTombstone> tombstones_;
    std::set<QString> resendSlack_;
    std::set<QString> valve_;
    std::unordered_map<QString, QString> uploadingFile_;
    std::unordered_map<QString, Instant> uploadRetryAt_;
    std::unordered_map<QString, std::int64_t> uploadRetryEpoch_;
    std::map<QString, std::int64_t> lookupGuard_;
    std::map<QString, std::int64_t> deleteGuard_;
    std::map<QString, QString> deletedIds_;
    std::optional<QString> owner_;
    bool hydrated_ = false;
    std::optional<QString> pendingHydrationUser_;
    OutboxFuture<Done> pendingHydration_;
    std::int64_t generation_ = 0;
    std::int64_t nextSeq_ = 0;
    std::int64_t attemptSerial_ = 0;
    bool online_ = false;
    std::int64_t epoch_ = 0;
    bool disposed_ = false;
    std::optional<Instant> floodUntil_;
    std::optional<Instant> floodSince_;
    std::optional<std::int64_t> clockOffset_;
    std::unique_ptr<state::ClockTimer> timer_;
    std::optional<Instant> timerDue_;
    QSet<QString> changed_;
    int batchDepth_ = 0;
    bool persistScheduled_ = false;
    // Lanes to look at in the next pump (changed lanes, and lanes whose noted wake-up has come); all of
    // them after a change that concerns every lane (connection, flood window, hydration).
    std::set<QString> dirty_;
    bool pumpEveryLane_ = true;
    std::map<QString, Instant> laneWake_;
    // The same wake-ups ordered by time (microseconds), so the due lanes and the earliest one are found
    // without walking every lane.
    std::set<std::pair<std::int64_t, QString>> wakeOrder_;
    std::uint64_t laneSerial_ = 0;
    // Saves waiting to complete the `persisted` of items enqueued since the last successful save.
    std::vector<OutboxPromise<Done>> unpersisted_;
    GoneFiles goneFiles_;
    bool storeUnreadable_ = false;
    bool memoryOnly_ = false;
    std::int64_t loadRetryDelay_ = 0;
    std::unique_ptr<state::ClockTimer> loadRetryTimer_;
    bool restoreLostTold_ = false;
};

}  // namespace talemo::conversations
