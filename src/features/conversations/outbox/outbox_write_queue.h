#pragma once

// Serialises the loads, saves and clears of each user's stored outbox on the UI thread: one lane per user
// id, whose jobs run one at a time in call order, each after the previous one finished or failed. Saves
// that arrive while a save of the lane waits to start merge into it: only the newest snapshot is written,
// and every merged caller learns that write's outcome.

#include <QCoroTask>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "features/conversations/outbox/outbox_future.h"
#include "features/conversations/outbox/outbox_records.h"

namespace talemo::conversations {

class OutboxWriteQueue {
public:
    using Writer = std::function<QCoro::Task<>(QString userId, OutboxSnapshot snapshot)>;
    using Job = std::function<QCoro::Task<>()>;

    explicit OutboxWriteQueue(Writer writer);

    // Completes once a write holding this snapshot (or a newer one of the same user) has finished; fails
    // with the writer's error.
    OutboxFuture<Done> save(const QString& userId, OutboxSnapshot snapshot);
    // Runs `job` after everything queued before it for the user; later saves do not merge into a save
    // queued before it.
    OutboxFuture<Done> run(const QString& userId, Job job);

    // Nothing queued or running in any lane.
    bool idle() const;

private:
    struct Batch {
        OutboxSnapshot snapshot;
        OutboxPromise<Done> promise;
    };
    struct Lane {
        std::deque<Job> jobs;
        bool running = false;
        std::shared_ptr<Batch> pending;
    };
    void enqueue(const std::shared_ptr<Lane>& lane, Job job);
    static QCoro::Task<> drive(std::shared_ptr<Lane> lane);
    std::shared_ptr<Lane> lane(const QString& userId);

    Writer writer_;
    std::map<QString, std::shared_ptr<Lane>> lanes_;
};

}  // namespace talemo::conversations
