#include "features/conversations/outbox/outbox_write_queue.h"

#include "core/state/spawn.h"

namespace talemo::conversations {

OutboxWriteQueue::OutboxWriteQueue(Writer writer) : writer_(std::move(writer)) {}

std::shared_ptr<OutboxWriteQueue::Lane> OutboxWriteQueue::lane(const QString& userId) {
    auto& slot = lanes_[userId];
    if (!slot) slot = std::make_shared<Lane>();
    return slot;
}

OutboxFuture<Done> OutboxWriteQueue::save(const QString& userId, OutboxSnapshot snapshot) {
    auto l = lane(userId);
    if (l->pending) {
        // A write of the lane waits to start: it takes the newer snapshot and this caller.
        l->pending->snapshot = std::move(snapshot);
        return l->pending->promise.future();
    }
    auto batch = std::make_shared<Batch>();
    batch->snapshot = std::move(snapshot);
    l->pending = batch;
    OutboxFuture<Done> future = batch->promise.future();
    std::weak_ptr<Lane> weakLane = l;
    Writer writer = writer_;
    // The job may start at once (an idle lane): everything it reads is set before it is queued.
    enqueue(l, [batch, weakLane, writer, userId]() -> QCoro::Task<> {
        if (auto lane = weakLane.lock(); lane && lane->pending == batch) lane->pending.reset();
        std::exception_ptr failure;
        try {
            auto write = writer(userId, batch->snapshot);
            co_await std::move(write);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            batch->promise.fail(failure);
        else
            batch->promise.complete(Done{});
    });
    return future;
}

OutboxFuture<Done> OutboxWriteQueue::run(const QString& userId, Job job) {
    auto l = lane(userId);
    l->pending.reset();
    auto promise = std::make_shared<OutboxPromise<Done>>();
    enqueue(l, [promise, job = std::move(job)]() -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            auto task = job();
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            promise->fail(failure);
        else
            promise->complete(Done{});
    });
    return promise->future();
}

void OutboxWriteQueue::enqueue(const std::shared_ptr<Lane>& l, Job job) {
    l->jobs.push_back(std::move(job));
    if (l->running) return;
    l->running = true;
    state::spawn(drive(l), QStringLiteral("outbox.writeQueue"));
}

QCoro::Task<> OutboxWriteQueue::drive(std::shared_ptr<Lane> lane) {
    while (!lane->jobs.empty()) {
        Job job = std::move(lane->jobs.front());
        lane->jobs.pop_front();
        try {
            auto task = job();
            co_await std::move(task);
        } catch (...) {
            // A failing job never stops the jobs behind it; its caller got the failure.
        }
    }
    lane->running = false;
}

bool OutboxWriteQueue::idle() const {
    for (const auto& [user, lane] : lanes_)
        if (lane->running || !lane->jobs.empty()) return false;
    return true;
}

}  // namespace talemo::conversations
