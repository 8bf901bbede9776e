#include "features/conversations/outbox/outbox_engine.h"

#include <QDateTime>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/gateway/send_failure.h"
#include "core/net/ops/gif_ops.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/message_results.gen.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/conversations/outbox/outbox_store.h"

namespace talemo::conversations {
namespace {

const logging::Logger& rootLog() {
    return logging::AppLogger::root();
}

QString flag(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

bool bySeq(const OutboxItem& a, const OutboxItem& b) {
    if (a.seq != b.seq) return a.seq < b.seq;
    if (a.createdAt != b.createdAt) return a.createdAt.isBefore(b.createdAt);
    return a.clientId < b.clientId;
}

Instant plus(Instant t, std::int64_t micros) {
    return Instant::fromMicroseconds(t.microsecondsSinceEpoch() + micros);
}
std::int64_t minus(Instant a, Instant b) {
    return a.microsecondsSinceEpoch() - b.microsecondsSinceEpoch();
}

}  // namespace

OutboxEngine::OutboxEngine(OutboxCollaborators collaborators, OutboxTuning tuning)
    : c_(std::move(collaborators)), tuning_(tuning) {
    if (!c_.clock) throw std::logic_error("outbox: no clock");
    if (!c_.store) throw std::logic_error("outbox: no store");
    online_ = c_.isConnected && c_.isConnected();
}

OutboxEngine::~OutboxEngine() {
    if (!disposed_) {
        disposed_ = true;
        ++generation_;
        abandonWaiters();
    }
}

void OutboxEngine::info(const QString& text) const {
    rootLog().info(text);
}
void OutboxEngine::warn(const QString& text) const {
    rootLog().warning(text);
}

Instant OutboxEngine::now() const {
    return Instant::fromMilliseconds(c_.clock->wallNowMs());
}

// ---- batch, put, remove

template <class F>
auto OutboxEngine::batch(F&& action) {
    ++batchDepth_;
    struct Exit {
        OutboxEngine* self;
        ~Exit() {
            if (--self->batchDepth_ == 0) self->settle();
        }
    } exit{this};
    return action();
}

void OutboxEngine::settle() {
    if (disposed_) return;
    // The pump may run continuations at once (a save that completes synchronously lets the write-ahead step
    // go on inside it); they change lanes in nested batches, which must not pump in the middle of this
    // pump. The lanes they changed get another look here.
    ++batchDepth_;
    for (int round = 0; round < 8 && !disposed_; ++round) {
        pumpAll();
        if (dirty_.empty() && !pumpEveryLane_) break;
    }
    --batchDepth_;
    if (disposed_) return;
    if (changed_.isEmpty()) return;
    QSet<QString> changed;
    changed.swap(changed_);
    if (!c_.onChanged) return;
    try {
        c_.onChanged(changed);
    } catch (...) {
        rootLog().severe(QStringLiteral("outbox.onChanged threw"),
                         net::refusalCode(std::current_exception()));
    }
}

void OutboxEngine::markLane(const QString& conversationId) {
    views_.erase(conversationId);
    dirty_.insert(conversationId);
}

void OutboxEngine::forgetScan(const QString& conversationId) {
    const auto lane = lanes_.find(conversationId);
    if (lane == lanes_.end()) return;
    lane->second.scan.reset();
    lane->second.appended.clear();
}

void OutboxEngine::put(OutboxItem item, bool notify, bool persist) {
    const QString conversationId = item.conversationId;
    auto [it, created] = lanes_.try_emplace(conversationId);
    Lane& lane = it->second;
    if (created) {
        laneOrder_.push_back(conversationId);
        lane.serial = ++laneSerial_;
    }
    const QString clientId = item.clientId;
    auto existing = lane.items.find(clientId);
    if (existing == lane.items.end()) {
        // A new last item leaves what the lane's last look found true for the items before it.
        if (lane.scan && item.seq > lane.scan->lastSeq &&
            (lane.appended.empty() || item.seq > lane.items.at(lane.appended.back()).seq)) {
            lane.appended.push_back(clientId);
        } else {
            lane.scan.reset();
            lane.appended.clear();
        }
        lane.order.push_back(clientId);
        lane.items.emplace(clientId, std::move(item));
    } else {
        existing->second = std::move(item);
        lane.scan.reset();
        lane.appended.clear();
    }
    index_[clientId] = conversationId;
    markLane(conversationId);
    if (notify) changed_.insert(conversationId);
    if (persist) schedulePersist();
}

OutboxItem* OutboxEngine::find(const QString& clientId) {
    const auto at = index_.find(clientId);
    if (at == index_.end()) return nullptr;
    const auto lane = lanes_.find(at->second);
    if (lane == lanes_.end()) return nullptr;
    const auto it = lane->second.items.find(clientId);
    return it == lane->second.items.end() ? nullptr : &it->second;
}

const OutboxItem* OutboxEngine::find(const QString& clientId) const {
    return const_cast<OutboxEngine*>(this)->find(clientId);
}

std::optional<OutboxItem> OutboxEngine::item(const QString& clientId) const {
    const OutboxItem* it = find(clientId);
    if (!it) return std::nullopt;
    return *it;
}

std::vector<QString> OutboxEngine::conversations() const {
    return laneOrder_;
}

void OutboxEngine::remove(const QString& givenId, bool persist) {
    // A copy: the caller's text may live in the item that is erased below.
    const QString clientId = givenId;
    const auto at = index_.find(clientId);
    if (at == index_.end()) return;
    const QString conversationId = at->second;
    index_.erase(at);
    auto laneIt = lanes_.find(conversationId);
    if (laneIt == lanes_.end()) return;
    Lane& lane = laneIt->second;
    auto itemIt = lane.items.find(clientId);
    if (itemIt != lane.items.end()) {
        const OutboxItem item = std::move(itemIt->second);
        lane.items.erase(itemIt);
        lane.order.erase(std::remove(lane.order.begin(), lane.order.end(), clientId), lane.order.end());
        GoneFiles gone;
        if (item.voice && !item.voice->path.isEmpty()) gone.voices.push_back(item.voice->path);
        for (const OutboxFile& file : item.files)
            if (file.owned) gone.files.push_back(file);
        if (item.phase == OutboxPhase::acked) {
            letGo(gone);
        } else {
            // Not stored: the stored outbox may still hold the item until the next save, and a crash before
            // it brings the item back, so its files stay until then.
            goneFiles_.voices.insert(goneFiles_.voices.end(), gone.voices.begin(), gone.voices.end());
            goneFiles_.files.insert(goneFiles_.files.end(), gone.files.begin(), gone.files.end());
        }
    }
    uploadingFile_.erase(clientId);
    uploadRetryAt_.erase(clientId);
    uploadRetryEpoch_.erase(clientId);
    lane.scan.reset();
    lane.appended.clear();
    if (lane.items.empty()) {
        lanes_.erase(laneIt);
        laneOrder_.erase(std::remove(laneOrder_.begin(), laneOrder_.end(), conversationId), laneOrder_.end());
        setLaneWake(conversationId, std::nullopt);
    }
    markLane(conversationId);
    changed_.insert(conversationId);
    attempts_.erase(clientId);
    resendSlack_.erase(clientId);
    valve_.erase(clientId);
    if (persist) schedulePersist();
}

void OutboxEngine::completeWaiter(const QString& clientId, const QString& serverId) {
    auto it = waiters_.find(clientId);
    if (it == waiters_.end()) return;
    auto promise = std::move(it->second);
    waiters_.erase(it);
    promise.complete(serverId);
}

void OutboxEngine::failWaiter(const QString& clientId, std::exception_ptr error) {
    auto it = waiters_.find(clientId);
    if (it == waiters_.end()) return;
    auto promise = std::move(it->second);
    waiters_.erase(it);
    promise.fail(std::move(error));
}

bool OutboxEngine::online() const {
    return online_ && c_.isConnected && c_.isConnected();
}

bool OutboxEngine::ownerCurrent() const {
    if (!owner_ || !c_.currentUserId) return false;
    const auto current = c_.currentUserId();
    return current && *current == *owner_;
}

std::shared_ptr<const std::vector<OutboxItem>> OutboxEngine::itemsOf(const QString& conversationId) const {
    static const auto empty = std::make_shared<const std::vector<OutboxItem>>();
    if (const auto it = views_.find(conversationId); it != views_.end()) return it->second;
    const auto lane = lanes_.find(conversationId);
    if (lane == lanes_.end() || lane->second.items.empty()) return empty;
    std::vector<const OutboxItem*> order;
    order.reserve(lane->second.items.size());
    for (const auto& [id, item] : lane->second.items) order.push_back(&item);
    std::sort(order.begin(), order.end(),
              [](const OutboxItem* a, const OutboxItem* b) { return bySeq(*a, *b); });
    std::vector<OutboxItem> items;
    items.reserve(order.size());
    for (const OutboxItem* item : order) items.push_back(*item);
    auto view = std::make_shared<const std::vector<OutboxItem>>(std::move(items));
    views_[conversationId] = view;
    return view;
}

// ---- enqueue

OutboxTicket OutboxEngine::enqueue(OutboxDraft draft) {
    return batch([&]() -> OutboxTicket {
        if (disposed_) throw std::logic_error("outbox: disposed");
        const auto user = c_.currentUserId ? c_.currentUserId() : std::nullopt;
        if (!user) throw std::logic_error("outbox: no signed-in user");
        if (draft.conversationId.isEmpty()) throw std::logic_error("outbox: no conversation");
        if (owner_ && *owner_ != *user) throw std::logic_error("outbox: account changed");
        // A waveform the reader would refuse must not reach the file: the whole item would be lost there.
        if (draft.voice && !draft.voice->round && draft.voice->waveform.size() != 64)
            throw std::logic_error("outbox: a voice waveform holds 64 levels");
        owner_ = *user;
        const Instant created = now();
        QString clientId = mintClientId();
        while (index_.count(clientId)) clientId = mintClientId();
        OutboxItem item;
        item.clientId = clientId;
        item.ownerId = *user;
        item.conversationId = draft.conversationId;
        item.content = std::move(draft.content);
        item.attachments = std::move(draft.attachments);
        item.files = std::move(draft.files);
        item.replyToId = std::move(draft.replyToId);
        item.replyPreview = std::move(draft.replyPreview);
        item.sticker = std::move(draft.sticker);
        item.color = std::move(draft.color);
        item.aiSource = std::move(draft.aiSource);
        item.voice = std::move(draft.voice);
        item.gif = std::move(draft.gif);
        item.autoRetry = draft.autoRetry;
        item.author = std::move(draft.author);
        item.createdAt = item.queuedAt = item.shownAt = created;
        item.afterId = std::move(draft.afterId);
        if (draft.takesDraft) item.draftTakenAt = QDateTime::currentMSecsSinceEpoch();
        item.seq = nextSeq_++;
        OutboxPromise<QString> waiter;
        OutboxTicket ticket{.item = item, .persisted = {}, .serverId = waiter.future()};
        waiters_.emplace(clientId, std::move(waiter));
        OutboxPromise<Done> persisted;
        ticket.persisted = persisted.future();
        put(item);
        info(QStringLiteral("outbox.enqueue ") + clientId + QLatin1Char(' ') + item.conversationId +
             QStringLiteral(" seq=") + QString::number(item.seq) + QStringLiteral(" auto=") +
             flag(item.autoRetry));
        // The item reaches the kernel before the caller goes on: appended to the store's journal here, it
        // outlives the process; the snapshot that flushes it follows on the worker. Without a journal (or
        // when its write failed) the item is stored with that snapshot.
        bool journaled = false;
        try {
            journaled = c_.store && c_.store->journal(*user, item, draft.takesDraft);
        } catch (const std::exception& e) {
            warn(QStringLiteral("outbox.journal.fail ") + clientId + QStringLiteral(" err=") +
                 QString::fromUtf8(e.what()));
        }
        if (journaled)
            persisted.complete(Done{});
        else
            unpersisted_.push_back(std::move(persisted));
        return ticket;
    });
}

void OutboxEngine::onConnectionChanged(bool connected) {
    if (disposed_) return;
    batch([&] {
        const bool edge = connected && !online_;
        online_ = connected;
        pumpEveryLane_ = true;
        if (edge) {
            ++epoch_;
            onEdge();
        }
    });
}

void OutboxEngine::setAckSerial(const QString& clientId, std::int64_t serial) {
    OutboxItem* it = find(clientId);
    if (it && it->phase == OutboxPhase::acked) it->ackSerial = serial;
}

// ---- pump

void OutboxEngine::pumpAll() {
    if (!hydrated_ || disposed_ || !ownerCurrent()) {
        schedule(std::nullopt, now());
        return;
    }
    // A send that never left the client took the engine offline until the next connection edge; a pump
    // that finds the gateway connected again is that edge, so the engine cannot stay offline for good.
    if (!online_ && c_.isConnected && c_.isConnected()) {
        online_ = true;
        ++epoch_;
        pumpEveryLane_ = true;
        onEdge();
    }
    const Instant t = now();
    for (auto it = tombstones_.begin(); it != tombstones_.end();) {
        if (it->second.expiredAt(t))
            it = tombstones_.erase(it);
        else
            ++it;
    }
    for (auto it = deletedIds_.begin(); it != deletedIds_.end();) {
        if (!tombstones_.count(it->first))
            it = deletedIds_.erase(it);
        else
            ++it;
    }
    if (floodUntil_ && !floodUntil_->isAfter(t)) {
        floodUntil_.reset();
        floodSince_.reset();
        pumpEveryLane_ = true;
    }
    // A lane is looked at when it changed, when its noted wake-up has come, or when something that every
    // lane depends on changed; the others cannot have a new next step. Lanes are looked at in the order
    // they were made.
    const bool everyLane = pumpEveryLane_;
    std::vector<QString> lanes;
    if (everyLane) {
        lanes = laneOrder_;
    } else {
        std::vector<std::pair<std::uint64_t, QString>> due;
        for (const QString& id : dirty_)
            if (const auto lane = lanes_.find(id); lane != lanes_.end())
                due.emplace_back(lane->second.serial, id);
        for (auto it = wakeOrder_.begin(); it != wakeOrder_.end() && it->first <= t.microsecondsSinceEpoch();
             ++it)
            if (!dirty_.count(it->second))
                if (const auto lane = lanes_.find(it->second); lane != lanes_.end())
                    due.emplace_back(lane->second.serial, it->second);
        std::sort(due.begin(), due.end());
        lanes.reserve(due.size());
        for (auto& [serial, id] : due) lanes.push_back(std::move(id));
    }
    pumpEveryLane_ = false;
    dirty_.clear();
    for (const QString& id : lanes) {
        if (!lanes_.count(id)) continue;
        setLaneWake(id, pumpLane(id, t, everyLane));
    }
    schedule(wakeOrder_.empty()
                 ? std::nullopt
                 : std::optional<Instant>(Instant::fromMicroseconds(wakeOrder_.begin()->first)),
             t);
}

void OutboxEngine::setLaneWake(const QString& conversationId, std::optional<Instant> wake) {
    const auto old = laneWake_.find(conversationId);
    if (old != laneWake_.end()) {
        if (wake && *wake == old->second) return;
        wakeOrder_.erase({old->second.microsecondsSinceEpoch(), conversationId});
        laneWake_.erase(old);
    }
    if (!wake) return;
    laneWake_.emplace(conversationId, *wake);
    wakeOrder_.emplace(wake->microsecondsSinceEpoch(), conversationId);
}

std::optional<Instant> OutboxEngine::pumpLane(const QString& conversationId, Instant t, bool everyItem) {
    const bool isOnline = online();
    const std::optional<Instant> floodUntil = floodUntil_;
    const bool longFlood =
        floodUntil_ && minus(*floodUntil_, floodSince_.value_or(t)) > tuning_.floodHoldLimit;
    bool busy = false;
    bool blocked = false;
    std::optional<Instant> wake;
    auto note = [&](Instant at) {
        if (at.isAfter(t) && (!wake || at.isBefore(*wake))) wake = at;
    };
    // The lane's order by sequence, taken once; each item is copied only when the pump changes it. Until
    // the first change the items are read where they are; a change may move or remove any of them, so
    // from then on each one is looked up again when its turn comes.
    std::vector<const OutboxItem*> order;
    std::vector<QString> ids;
    {
        const auto laneIt = lanes_.find(conversationId);
        if (laneIt == lanes_.end()) return std::nullopt;
        Lane& lane = laneIt->second;
        const bool fromScan = !everyItem && lane.scan && !lane.appended.empty() &&
                              lane.scan->online == isOnline && lane.scan->floodUntil == floodUntil &&
                              !t.isBefore(lane.scan->at) &&
                              (!lane.scan->wake || t.isBefore(*lane.scan->wake));
        if (fromScan) {
            // Only the items appended since the last look; what it found holds for those before them.
            busy = lane.scan->busy;
            blocked = lane.scan->blocked;
            wake = lane.scan->wake;
            for (const QString& id : lane.appended) order.push_back(&lane.items.at(id));
        } else {
            order.reserve(lane.items.size());
            for (const auto& [id, item] : lane.items) {
                if (item.phase == OutboxPhase::inFlight) busy = true;
                order.push_back(&item);
            }
            std::sort(order.begin(), order.end(),
                      [](const OutboxItem* a, const OutboxItem* b) { return bySeq(*a, *b); });
        }
        lane.scan.reset();
        lane.appended.clear();
        ids.reserve(order.size());
        for (const OutboxItem* item : order) ids.push_back(item->clientId);
    }
    bool changed = false;
    for (std::size_t at = 0; at < ids.size(); ++at) {
        const QString& id = ids[at];
        const OutboxItem* found = changed ? find(id) : order[at];
        if (!found) continue;
        if (found->phase == OutboxPhase::inFlight || found->phase == OutboxPhase::acked) continue;
        // A queued item that waits (offline, blocked lane, long flood) within its grace needs no copy.
        if (found->phase == OutboxPhase::queued && (!isOnline || blocked || longFlood) &&
            (found->manual || minus(t, found->createdAt) <= tuning_.itemLifetime) &&
            t.isBefore(plus(found->queuedAt, tuning_.queueGrace))) {
            note(plus(found->queuedAt, tuning_.queueGrace));
            if (!isOnline || blocked) continue;
            note(*floodUntil);
            busy = true;
            continue;
        }
        OutboxItem item = *found;
        changed = true;
        if (item.phase == OutboxPhase::failed && !item.held) {
            bool goOn = false;
            if (item.notBefore && item.failure != OutboxFailure::refused) {
                if (!t.isBefore(*item.notBefore) && isOnline) {
                    item = requeue(item, t, Reason::flood);
                    goOn = true;
                } else {
                    note(*item.notBefore);
                }
            }
            if (!goOn) {
                const auto retryAt = uploadRetryAt_.find(id);
                if (retryAt != uploadRetryAt_.end() && isOnline) {
                    if (!t.isBefore(retryAt->second)) {
                        uploadRetryEpoch_[id] = epoch_;
                        item = requeue(item, t, Reason::upload);
                        goOn = true;
                    } else {
                        note(retryAt->second);
                    }
                }
            }
            if (!goOn) {
                if (isBlocking(item, t)) {
                    note(plus(*item.blockedSince, tuning_.blockWindow));
                    if (!item.notBefore) note(plus(item.createdAt, tuning_.itemLifetime));
                    blocked = true;
                } else {
                    noteValve(item, t);
                }
                continue;
            }
        } else if (item.phase == OutboxPhase::failed && item.held) {
            if (blocked || !isOnline) continue;
            item = requeue(item, t, Reason::release);
        }
        // queued (or just requeued)
        if (!item.manual && minus(t, item.createdAt) > tuning_.itemLifetime) {
            failItem(item, item.mayBeStored ? OutboxFailure::unknown : OutboxFailure::notSent,
                     QStringLiteral("expired"), QStringLiteral("expired"));
            continue;
        }
        if (!isOnline || blocked || longFlood) {
            const Instant graceEnd = plus(item.queuedAt, tuning_.queueGrace);
            if (t.isBefore(graceEnd)) {
                note(graceEnd);
                if (!isOnline || blocked) continue;
                note(*floodUntil);
                busy = true;
                continue;
            }
            const QString error = !isOnline ? QStringLiteral("offline")
                                  : blocked ? QStringLiteral("blocked")
                                            : QStringLiteral("flood");
            const OutboxItem failed =
                failItem(item, item.mayBeStored ? OutboxFailure::unknown : OutboxFailure::notSent, error,
                         QStringLiteral("notSent"), isOnline && blocked, false,
                         longFlood ? floodUntil : item.notBefore);
            if (failed.notBefore) note(*failed.notBefore);
            if (isBlocking(failed, t)) {
                note(plus(*failed.blockedSince, tuning_.blockWindow));
                blocked = true;
            }
            continue;
        }
        if (busy) continue;
        if (floodUntil) {
            note(*floodUntil);
            busy = true;
            continue;
        }
        if (item.notBefore && t.isBefore(*item.notBefore)) {
            note(*item.notBefore);
            busy = true;
            continue;
        }
        if (!item.lastEmitAt) {
            emitItem(item, t);
        } else {
            const Instant resendAt = plus(
                *item.lastEmitAt, tuning_.resendSpacing + (resendSlack_.count(id) ? tuning_.resendSlack : 0));
            if (t.isBefore(resendAt))
                note(resendAt);
            else
                emitItem(item, t);
        }
        busy = true;
    }
    // A look that changed nothing is remembered; one that changed something is followed by another (the
    // lane is marked again), which is.
    if (!changed) {
        const auto laneIt = lanes_.find(conversationId);
        if (laneIt != lanes_.end() && laneIt->second.appended.empty() && !order.empty()) {
            Lane& lane = laneIt->second;
            std::int64_t lastSeq = order.back()->seq;
            if (lane.scan) lastSeq = std::max(lastSeq, lane.scan->lastSeq);
            lane.scan = LaneScan{.busy = busy,
                                 .blocked = blocked,
                                 .wake = wake,
                                 .at = t,
                                 .online = isOnline,
                                 .floodUntil = floodUntil,
                                 .lastSeq = lastSeq};
        }
    }
    return wake;
}

void OutboxEngine::schedule(std::optional<Instant> wake, Instant t) {
    if (!wake) {
        if (timer_) timer_->stop();
        timerDue_.reset();
        return;
    }
    if (timerDue_ && *timerDue_ == *wake && timer_ && timer_->isActive()) return;
    if (!timer_) {
        auto token = alive_.token();
        timer_ = c_.clock->createTimer([this, token] {
            if (token) onTimer();
        });
    }
    timer_->stop();
    timerDue_ = wake;
    // Whole milliseconds, rounded up, so the timer never fires before the instant it waits for.
    const std::int64_t micros = std::max<std::int64_t>(0, minus(*wake, t));
    timer_->start(std::chrono::milliseconds((micros + 999) / 1000));
}

void OutboxEngine::onTimer() {
    timerDue_.reset();
    if (disposed_) return;
    batch([] {});
}

// ---- emit, write ahead, send

void OutboxEngine::emitItem(const OutboxItem& item, Instant t) {
    const std::int64_t serial = ++attemptSerial_;
    attempts_[item.clientId] = Attempt{
        .serial = serial, .startedAt = t, .item = item, .slack = resendSlack_.count(item.clientId) > 0};
    OutboxItem next = item;
    next.phase = OutboxPhase::inFlight;
    put(next, true, false);
    state::spawnFor(alive_.token())(writeAhead(item.clientId, serial, generation_),
                                    QStringLiteral("outbox.writeAhead"));
}

QCoro::Task<> OutboxEngine::writeAhead(QString clientId, std::int64_t serial, std::int64_t generation) {
    OutboxPromise<Done> race;
    auto raceFuture = race.future();
    std::unique_ptr<state::ClockTimer> timeout;
    try {
        OutboxFuture<Done> saved = saveNow();
        if (saved.isReady()) {
            if (saved.hasError())
                race.fail(saved.error());
            else
                race.complete(Done{});
        } else {
            auto shared = std::make_shared<OutboxPromise<Done>>(race);
            saved.then([shared, saved] {
                if (saved.hasError())
                    shared->fail(saved.error());
                else
                    shared->complete(Done{});
            });
            timeout = c_.clock->createTimer([shared] {
                shared->fail(std::make_exception_ptr(std::runtime_error("write-ahead timed out")));
            });
            timeout->start(std::chrono::milliseconds((tuning_.writeAheadTimeout + 999) / 1000));
        }
    } catch (...) {
        race.fail(std::current_exception());
    }
    std::exception_ptr failure;
    try {
        auto racing = state::owned(alive_.token(), raceFuture);
        co_await racing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (timeout) timeout->stop();
    if (failure && generation == generation_)
        warn(QStringLiteral("outbox.persist.fail ") + clientId + QStringLiteral(" err=") +
             net::refusalCode(failure));
    afterWriteAhead(clientId, serial, generation);
}

void OutboxEngine::afterWriteAhead(const QString& clientId, std::int64_t serial, std::int64_t generation) {
    if (generation != generation_ || disposed_) return;
    batch([&] {
        const OutboxItem* found = find(clientId);
        const auto attempt = attempts_.find(clientId);
        if (!found || attempt == attempts_.end() || attempt->second.serial != serial ||
            found->phase != OutboxPhase::inFlight)
            return;
        OutboxItem item = *found;
        if (item.cancelled) {
            attempts_.erase(clientId);
            remove(clientId);
            return;
        }
        if (ownerCurrent() && online()) {
            if (!item.files.empty())
                state::spawnFor(alive_.token())(uploadFilesThenSend(item, serial, generation),
                                                QStringLiteral("outbox.upload"));
            else if (item.voice && item.attachments.empty())
                state::spawnFor(alive_.token())(uploadVoiceThenSend(item, serial, generation),
                                                QStringLiteral("outbox.upload"));
            else
                send(item, serial, generation);
            return;
        }
        attempts_.erase(clientId);
        item.phase = OutboxPhase::queued;
        put(item);
    });
}

void OutboxEngine::send(OutboxItem item, std::int64_t serial, std::int64_t generation) {
    state::spawnFor(alive_.token())(sendTask(std::move(item), serial, generation),
                                    QStringLiteral("outbox.send"));
}

QCoro::Task<> OutboxEngine::sendTask(OutboxItem item, std::int64_t serial, std::int64_t generation) {
    auto token = alive_.token();
    const QString clientId = item.clientId;
    std::optional<contracts::MessagePayload> stored;
    std::exception_ptr failure;
    try {
        std::shared_ptr<net::GatewayPort> port = c_.gateway ? c_.gateway() : nullptr;
        if (!port) throw net::GatewayNotConnected(QStringLiteral("no gateway"));
        auto emitted = [this, token, clientId, serial, generation] {
            if (token) onEmitted(clientId, serial, generation);
        };
        auto late = [this, token, clientId, generation](const contracts::MessagePayload& message) {
            if (token) onLateAck(clientId, generation, message);
        };
        if (item.gif) {
            net::GifOps ops(port);
            auto call = state::owned(token, ops.sendGif(item.conversationId, clientId, item.gif->gifItemId,
                                                        item.gif->savedId, item.replyToId, emitted, late));
            stored = co_await call;
        } else {
            net::MessageOps ops(port);
            net::MessageOps::SendMessageOptions options{.clientId = clientId};
            if (!item.attachments.empty())
                options.attachments = json::List<contracts::AttachmentPayload>(item.attachments);
            options.replyTo = item.replyToId;
            if (item.sticker) options.stickerId = item.sticker->id;
            options.color = item.color;
            options.aiSource = item.aiSource;
            options.onEmitted = emitted;
            options.onLateAck = late;
            auto call =
                state::owned(token, ops.sendMessage(item.conversationId, item.content, std::move(options)));
            stored = co_await call;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        onSendError(clientId, serial, generation, failure);
    else
        onSendOk(clientId, serial, generation, *stored);
}

void OutboxEngine::onEmitted(const QString& clientId, std::int64_t serial, std::int64_t generation) {
    if (generation != generation_ || disposed_) return;
    OutboxItem* item = find(clientId);
    const auto attempt = attempts_.find(clientId);
    if (!item || attempt == attempts_.end() || attempt->second.serial != serial) return;
    attempt->second.emitted = true;
    resendSlack_.erase(clientId);
    const bool wasAuto = item->autoPending, wasManual = item->manual;
    const Instant t = now();
    item->attempts += 1;
    item->lastEmitAt = t;
    if (!item->firstEmitAt) item->firstEmitAt = t;
    item->autoRetried = item->autoRetried || item->autoPending;
    item->autoPending = false;
    item->manual = false;
    item->notBefore.reset();
    views_.erase(item->conversationId);
    forgetScan(item->conversationId);
    info(QStringLiteral("outbox.emit ") + clientId + QStringLiteral(" attempt=") +
         QString::number(item->attempts) + QStringLiteral(" auto=") + flag(wasAuto) +
         QStringLiteral(" manual=") + flag(wasManual));
}

void OutboxEngine::onSendOk(const QString& clientId, std::int64_t serial, std::int64_t generation,
                            const contracts::MessagePayload& stored) {
    if (generation != generation_ || disposed_) return;
    batch([&] {
        const OutboxItem* item = find(clientId);
        const QString conversationId = item ? item->conversationId : QString(stored.conversationId);
        const auto attempt = attempts_.find(clientId);
        const bool current = attempt != attempts_.end() && attempt->second.serial == serial;
        confirm(conversationId, clientId, stored.id,
                current ? QStringLiteral("ack") : QStringLiteral("ack.stale"), stored);
    });
}

void OutboxEngine::onLateAck(const QString& clientId, std::int64_t generation,
                             const contracts::MessagePayload& stored) {
    if (generation != generation_ || disposed_) return;
    batch([&] {
        const OutboxItem* item = find(clientId);
        confirm(item ? item->conversationId : QString(stored.conversationId), clientId, stored.id,
                QStringLiteral("late"), stored);
    });
}

void OutboxEngine::confirm(const QString& conversationId, const QString& clientId, const QString& serverId,
                           const QString& reason, const std::optional<contracts::MessagePayload>& stored) {
    const QString key = conversationId + QLatin1Char('/') + clientId;
    const OutboxItem* found = find(clientId);
    if (tombstones_.count(key)) {
        if (found && found->conversationId == conversationId) {
            attempts_.erase(clientId);
            remove(clientId);
        }
        failWaiter(clientId, std::make_exception_ptr(OutboxCancelled()));
        info(QStringLiteral("outbox.tombstone ") + clientId + QStringLiteral(" \u2192 delete ") + serverId +
             QStringLiteral(" via=") + reason);
        setServerId(key, serverId);
        return;
    }
    if (!found || found->conversationId != conversationId || found->phase == OutboxPhase::acked) return;
    OutboxItem item = *found;
    attempts_.erase(clientId);
    if (stored && item.lastEmitAt && item.attempts == 1) {
        if (const auto created = Instant::tryParse(stored->createdAt))
            clockOffset_ = minus(created->toUtc(), *item.lastEmitAt);
    }
    info(QStringLiteral("outbox.ack ") + clientId + QStringLiteral(" via=") + reason +
         QStringLiteral(" id=") + serverId);
    if (!stored) {
        remove(clientId);
    } else {
        item.phase = OutboxPhase::acked;
        item.stored = stored;
        item.failure.reset();
        item.held = false;
        item.blockedSince.reset();
        item.autoPending = false;
        item.manual = false;
        put(item);
        OutboxStoredDisposition disposition = OutboxStoredDisposition::absorbed;
        if (c_.onStored) {
            try {
                disposition = c_.onStored(item, *stored);
            } catch (...) {
                rootLog().severe(QStringLiteral("outbox.onStored threw ") + clientId);
            }
        }
        if (disposition == OutboxStoredDisposition::absorbed) {
            const OutboxItem* still = find(clientId);
            if (still && still->phase == OutboxPhase::acked) remove(clientId, false);
        }
    }
    completeWaiter(clientId, serverId);
}

// ---- uploads

const OutboxItem* OutboxEngine::currentAttempt(const QString& clientId, std::int64_t serial) const {
    const OutboxItem* item = find(clientId);
    const auto attempt = attempts_.find(clientId);
    if (!item || item->phase != OutboxPhase::inFlight || attempt == attempts_.end() ||
        attempt->second.serial != serial)
        return nullptr;
    return item;
}

QCoro::Task<> OutboxEngine::uploadVoiceThenSend(OutboxItem item, std::int64_t serial,
                                                std::int64_t generation) {
    auto token = alive_.token();
    const QString clientId = item.clientId;
    info(QStringLiteral("outbox.voice.upload ") + clientId);
    std::optional<contracts::AttachmentPayload> uploaded;
    std::exception_ptr failure;
    try {
        if (!c_.uploadVoice) throw std::runtime_error("no voice upload");
        Progress progress = [this, token, clientId, generation](double f) {
            if (token && generation == generation_ && c_.onVoiceProgress) c_.onVoiceProgress(clientId, f);
        };
        auto upload = state::owned(token, c_.uploadVoice(item, progress));
        uploaded = co_await upload;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation != generation_ || disposed_) co_return;
    if (c_.onVoiceProgress) c_.onVoiceProgress(clientId, std::nullopt);
    batch([&] {
        const OutboxItem* current = currentAttempt(clientId, serial);
        if (!current) return;
        OutboxItem next = *current;
        if (failure) {
            attempts_.erase(clientId);
            if (next.cancelled) {
                remove(clientId);
                return;
            }
            failUpload(next, failure);
            return;
        }
        if (next.cancelled) {
            attempts_.erase(clientId);
            remove(clientId);
            return;
        }
        next.attachments = {*uploaded};
        put(next);
        info(QStringLiteral("outbox.voice.uploaded ") + clientId);
        if (ownerCurrent() && online()) {
            send(next, serial, generation);
        } else {
            attempts_.erase(clientId);
            next.phase = OutboxPhase::queued;
            put(next);
        }
    });
}

void OutboxEngine::failUpload(OutboxItem item, std::exception_ptr error) {
    const auto refusedReason = state::readCaught<OutboxUploadRefused>(
        error, [](const OutboxUploadRefused& refused) { return refused.reason; });
    if (refusedReason) {
        const OutboxItem failed =
            failItem(item, OutboxFailure::refused, *refusedReason, QStringLiteral("upload"));
        if (c_.onRefused) {
            try {
                c_.onRefused(failed, *refusedReason);
            } catch (...) {
                rootLog().severe(QStringLiteral("outbox.onRefused threw ") + item.clientId);
            }
        }
        return;
    }
    const OutboxItem failed =
        failItem(item, item.mayBeStored ? OutboxFailure::unknown : OutboxFailure::notSent,
                 QStringLiteral("upload: ") + net::refusalCode(error), QStringLiteral("upload"));
    planUploadRetry(failed);
}

QCoro::Task<> OutboxEngine::uploadFilesThenSend(OutboxItem item, std::int64_t serial,
                                                std::int64_t generation) {
    auto token = alive_.token();
    const QString clientId = item.clientId;
    const OutboxFile file = item.files.front();
    info(QStringLiteral("outbox.file.upload ") + clientId + QLatin1Char(' ') +
         QString::number(item.attachments.size() + 1) + QLatin1Char('/') +
         QString::number(item.attachments.size() + item.files.size()) + QStringLiteral(" size=") +
         QString::number(file.size));
    uploadingFile_[clientId] = file.key;
    std::optional<contracts::AttachmentPayload> uploaded;
    std::exception_ptr failure;
    try {
        if (!c_.uploadFile) throw std::runtime_error("no file upload");
        const QString key = file.key;
        Progress progress = [this, token, key, generation](double f) {
            if (token && generation == generation_ && c_.onFileProgress) c_.onFileProgress(key, f);
        };
        auto upload = state::owned(token, c_.uploadFile(item, file, progress));
        uploaded = co_await upload;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation != generation_ || disposed_) co_return;
    if (c_.onFileProgress) c_.onFileProgress(file.key, std::nullopt);
    batch([&] {
        if (const auto it = uploadingFile_.find(clientId);
            it != uploadingFile_.end() && it->second == file.key)
            uploadingFile_.erase(it);
        const OutboxItem* current = currentAttempt(clientId, serial);
        if (!current) return;
        OutboxItem next = *current;
        if (next.cancelled) {
            attempts_.erase(clientId);
            remove(clientId);
            return;
        }
        const auto held = std::find_if(next.files.begin(), next.files.end(),
                                       [&](const OutboxFile& f) { return f.key == file.key; });
        if (failure) {
            if (held == next.files.end()) {
                continueFiles(clientId, serial, generation);
                return;
            }
            attempts_.erase(clientId);
            failUpload(next, failure);
            return;
        }
        const bool stillThere = held != next.files.end();
        if (stillThere) {
            next.attachments.push_back(*uploaded);
            next.files.erase(held);
        }
        put(next);
        if (stillThere) {
            info(QStringLiteral("outbox.file.uploaded ") + clientId);
            if (c_.onFileUploaded) {
                try {
                    c_.onFileUploaded(next, file, *uploaded);
                } catch (...) {
                    rootLog().severe(QStringLiteral("outbox.onFileUploaded threw ") + clientId);
                }
            }
            if (file.owned) releaseFile(file);
        }
        continueFiles(clientId, serial, generation);
    });
}

void OutboxEngine::continueFiles(const QString& clientId, std::int64_t serial, std::int64_t generation) {
    if (!attempts_.count(clientId)) return;
    const OutboxItem* found = find(clientId);
    if (!found) return;
    OutboxItem item = *found;
    if (ownerCurrent() && online()) {
        if (!item.files.empty())
            state::spawnFor(alive_.token())(uploadFilesThenSend(item, serial, generation),
                                            QStringLiteral("outbox.upload"));
        else if (hasNothing(item))
            cancel(item, QStringLiteral("files"));
        else
            send(item, serial, generation);
        return;
    }
    attempts_.erase(clientId);
    item.phase = OutboxPhase::queued;
    put(item);
}

bool OutboxEngine::hasNothing(const OutboxItem& item) {
    return item.content.trimmed().isEmpty() && item.attachments.empty() && item.files.empty() &&
           !item.sticker && !item.voice && !item.gif;
}

void OutboxEngine::letGo(const GoneFiles& gone) {
    for (const QString& path : gone.voices) {
        if (!c_.onVoiceFileGone) break;
        try {
            c_.onVoiceFileGone(path);
        } catch (...) {
            rootLog().severe(QStringLiteral("outbox.onVoiceFileGone threw"));
        }
    }
    for (const OutboxFile& file : gone.files) releaseFile(file);
}

void OutboxEngine::releaseFile(const OutboxFile& file) {
    if (!c_.onFileGone) return;
    try {
        c_.onFileGone(file);
    } catch (...) {
        rootLog().severe(QStringLiteral("outbox.onFileGone threw"));
    }
}

void OutboxEngine::planUploadRetry(const OutboxItem& item) {
    if (!online()) return;
    if (const auto e = uploadRetryEpoch_.find(item.clientId);
        e != uploadRetryEpoch_.end() && e->second == epoch_)
        return;
    const Instant t = now();
    if (!autoEligible(item, t)) return;
    uploadRetryAt_[item.clientId] = plus(t, tuning_.uploadRetryDelay);
    forgetScan(item.conversationId);
    dirty_.insert(item.conversationId);
    info(QStringLiteral("outbox.upload.retryIn ") + item.clientId + QLatin1Char(' ') +
         QString::number(tuning_.uploadRetryDelay / 1'000'000) + QLatin1Char('s'));
}

// ---- failures

void OutboxEngine::onSendError(const QString& clientId, std::int64_t serial, std::int64_t generation,
                               std::exception_ptr error) {
    if (generation != generation_ || disposed_) return;
    batch([&] {
        const net::SendFailure failure = net::classifySendFailure(error);
        const OutboxItem* found = find(clientId);
        const auto attemptIt = attempts_.find(clientId);
        if (!found || attemptIt == attempts_.end() || attemptIt->second.serial != serial ||
            found->phase != OutboxPhase::inFlight)
            return;
        const Attempt attempt = attemptIt->second;
        attempts_.erase(attemptIt);
        OutboxItem item = *found;
        if (item.cancelled) {
            const bool mayExist = item.mayBeStored || std::holds_alternative<net::SendUnknown>(failure) ||
                                  (std::holds_alternative<net::SendRefused>(failure) &&
                                   !std::get<net::SendRefused>(failure).definitive);
            finishCancelled(item, mayExist, net::toString(failure));
            return;
        }
        if (const auto* flood = std::get_if<net::SendFloodWait>(&failure)) {
            onFlood(item, attempt, flood->seconds);
        } else if (const auto* notEmitted = std::get_if<net::SendNotEmitted>(&failure)) {
            // The request never left the client; sending resumes at the next connection edge. A pump that
            // finds the gateway connected treats that as the edge (see onConnectionChanged's caller and
            // pumpAll), so the engine cannot stay offline for good.
            online_ = false;
            item.phase = OutboxPhase::queued;
            put(item);
            info(QStringLiteral("outbox.notEmitted ") + clientId + QStringLiteral(" reason=") +
                 notEmitted->reason);
        } else if (const auto* unknown = std::get_if<net::SendUnknown>(&failure)) {
            failItem(item, OutboxFailure::unknown, unknown->reason, QStringLiteral("unknown"), false, true);
        } else if (const auto* refused = std::get_if<net::SendRefused>(&failure)) {
            const OutboxItem failed = failItem(item, OutboxFailure::refused, refused->reason,
                                               QStringLiteral("refused"), false, !refused->definitive);
            if (c_.onRefused) {
                try {
                    c_.onRefused(failed, refused->reason);
                } catch (...) {
                    rootLog().severe(QStringLiteral("outbox.onRefused threw ") + clientId);
                }
            }
        }
    });
}

void OutboxEngine::onFlood(const OutboxItem& original, const Attempt& attempt, int seconds) {
    const Instant t = now();
    const Instant until = plus(t, static_cast<std::int64_t>(std::max(1, seconds)) * 1'000'000);
    if (!floodUntil_ || until.isAfter(*floodUntil_)) {
        floodUntil_ = until;
        floodSince_ = t;
    }
    pumpEveryLane_ = true;
    OutboxItem item = original;
    item.attempts = attempt.item.attempts;
    item.lastEmitAt = attempt.item.lastEmitAt;
    item.firstEmitAt = attempt.item.firstEmitAt;
    item.autoRetried = attempt.item.autoRetried;
    item.autoPending = attempt.item.autoPending;
    item.manual = attempt.item.manual;
    item.notBefore = attempt.item.notBefore;
    if (attempt.slack) resendSlack_.insert(item.clientId);
    if (static_cast<std::int64_t>(seconds) * 1'000'000 <= tuning_.floodHoldLimit) {
        item.phase = OutboxPhase::queued;
        put(item);
        info(QStringLiteral("outbox.flood ") + item.clientId + QStringLiteral(" wait=") +
             QString::number(seconds) + QLatin1Char('s'));
        return;
    }
    failItem(item, item.mayBeStored ? OutboxFailure::unknown : OutboxFailure::notSent,
             QStringLiteral("flood_wait:") + QString::number(seconds), QStringLiteral("flood"), false, false,
             until);
}

bool OutboxEngine::autoEligible(const OutboxItem& item, Instant t) const {
    return item.autoRetry && !item.autoRetried && minus(t, item.createdAt) <= tuning_.itemLifetime;
}

bool OutboxEngine::isBlocking(const OutboxItem& item, Instant t) const {
    if (item.phase != OutboxPhase::failed || item.held || item.cancelled) return false;
    if (item.failure != OutboxFailure::notSent && item.failure != OutboxFailure::unknown) return false;
    if (!item.blockedSince || !t.isBefore(plus(*item.blockedSince, tuning_.blockWindow))) return false;
    return item.notBefore.has_value() || autoEligible(item, t);
}

void OutboxEngine::noteValve(const OutboxItem& item, Instant t) {
    if (!item.blockedSince || item.held || item.phase != OutboxPhase::failed ||
        item.failure == OutboxFailure::refused)
        return;
    if (t.isBefore(plus(*item.blockedSince, tuning_.blockWindow))) return;
    if (!item.notBefore && !autoEligible(item, t)) return;
    if (valve_.insert(item.clientId).second) info(QStringLiteral("outbox.unblock ") + item.clientId);
}

OutboxItem OutboxEngine::failItem(OutboxItem item, OutboxFailure failure, const QString& error,
                                  const QString& kind, bool held, bool mayBeStored,
                                  std::optional<Instant> notBefore) {
    item.mayBeStored = item.mayBeStored || mayBeStored;
    item.phase = OutboxPhase::failed;
    item.failure = failure;
    item.lastError = error;
    if (!item.anchored) {
        const auto tail = c_.confirmedTail ? c_.confirmedTail(item.conversationId) : std::nullopt;
        if (tail) item.afterId = tail;
    }
    item.anchored = true;
    item.held = held;
    if (held)
        item.blockedSince.reset();
    else
        item.blockedSince = now();
    if (notBefore) item.notBefore = notBefore;
    valve_.erase(item.clientId);
    put(item);
    info(QStringLiteral("outbox.fail ") + item.clientId + QStringLiteral(" kind=") + kind +
         QStringLiteral(" held=") + flag(held) + QStringLiteral(" failure=") + failureName(failure) +
         QStringLiteral(" err=") + error);
    if (!item.autoRetry && !held && !notBefore)
        failWaiter(item.clientId, std::make_exception_ptr(OutboxNotSent(failure, error)));
    return item;
}

OutboxItem OutboxEngine::requeue(OutboxItem item, Instant t, Reason reason) {
    item.phase = OutboxPhase::queued;
    item.failure.reset();
    item.held = false;
    item.blockedSince.reset();
    item.queuedAt = t;
    if (reason == Reason::autoRetry) item.autoPending = true;
    if (reason == Reason::manual) {
        item.autoPending = false;
        item.manual = true;
    }
    if (!item.mayBeStored) {
        item.anchored = false;
        item.shownAt = t;
        const auto tail = c_.confirmedTail ? c_.confirmedTail(item.conversationId) : std::nullopt;
        if (tail) item.afterId = tail;
    }
    valve_.erase(item.clientId);
    uploadRetryAt_.erase(item.clientId);
    put(item);
    switch (reason) {
        case Reason::autoRetry:
            info(QStringLiteral("outbox.autoRetry ") + item.clientId);
            break;
        case Reason::release:
            info(QStringLiteral("outbox.release ") + item.clientId);
            break;
        case Reason::flood:
            info(QStringLiteral("outbox.release ") + item.clientId + QStringLiteral(" flood"));
            break;
        case Reason::manual:
            info(QStringLiteral("outbox.requeue ") + item.clientId + QStringLiteral(" manual inPlace=") +
                 flag(item.mayBeStored));
            break;
        case Reason::upload:
            info(QStringLiteral("outbox.upload.retry ") + item.clientId);
            break;
        case Reason::none:
            break;
    }
    return item;
}

void OutboxEngine::cancel(const OutboxItem& given, const QString& why) {
    // A copy: `given` may be the stored item itself, which the removal below erases.
    const OutboxItem item = given;
    bool emitted = false;
    if (item.phase == OutboxPhase::inFlight) {
        const auto attempt = attempts_.find(item.clientId);
        emitted = attempt == attempts_.end() || attempt->second.emitted;
    }
    const bool lookup = item.mayBeStored || emitted;
    const QString key = addTombstone(item, lookup);
    failWaiter(item.clientId, std::make_exception_ptr(OutboxCancelled()));
    if (emitted) {
        OutboxItem next = item;
        next.cancelled = true;
        put(next);
    } else {
        attempts_.erase(item.clientId);
        remove(item.clientId);
        if (lookup) state::spawnFor(alive_.token())(runLookup(key), QStringLiteral("outbox.lookup"));
    }
    info(QStringLiteral("outbox.cancel ") + item.clientId + QStringLiteral(" why=") + why +
         QStringLiteral(" phase=") + phaseName(item.phase) + QStringLiteral(" lookup=") + flag(lookup) +
         QStringLiteral(" emitted=") + flag(emitted));
}

void OutboxEngine::finishCancelled(const OutboxItem& item, bool mayExist, const QString& failureText) {
    const QString key = item.conversationId + QLatin1Char('/') + item.clientId;
    remove(item.clientId);
    if (const auto t = tombstones_.find(key); t != tombstones_.end()) {
        if (!mayExist && t->second.lookup && !t->second.serverId) {
            t->second.lookup = false;
            schedulePersist();
        } else if (mayExist) {
            state::spawnFor(alive_.token())(runLookup(key), QStringLiteral("outbox.lookup"));
        }
    }
    info(QStringLiteral("outbox.cancel.done ") + item.clientId + QStringLiteral(" failure=") + failureText);
}

// ---- user operations

void OutboxEngine::retry(const QString& clientId) {
    if (disposed_) return;
    batch([&] {
        const OutboxItem* found = find(clientId);
        if (!found || found->phase != OutboxPhase::failed || found->cancelled) return;
        const OutboxItem target = *found;
        const Instant t = now();
        const auto view = itemsOf(target.conversationId);
        std::vector<OutboxItem> run;
        std::optional<std::int64_t> firstBlocking;
        for (const OutboxItem& other : *view)
            if (other.seq < target.seq && isBlocking(other, t)) {
                firstBlocking = other.seq;
                break;
            }
        if (firstBlocking) {
            for (const OutboxItem& other : *view) {
                if (other.seq < *firstBlocking || other.seq >= target.seq) continue;
                if (isBlocking(other, t) ||
                    (other.phase == OutboxPhase::failed && other.held && !other.cancelled))
                    run.push_back(other);
            }
        }
        run.push_back(target);
        QStringList ids;
        for (OutboxItem item : run) {
            if (item.lastError &&
                item.lastError->contains(QLatin1String("violates foreign key constraint"))) {
                item.replyToId.reset();
                item.replyPreview.reset();
            }
            requeue(item, t, Reason::manual);
            ids << item.clientId;
        }
        info(QStringLiteral("outbox.retry ") + clientId + QStringLiteral(" run=") +
             ids.join(QLatin1Char(',')));
    });
}

void OutboxEngine::cancelFile(const QString& clientId, const QString& fileKey) {
    if (disposed_) return;
    batch([&] {
        const OutboxItem* found = find(clientId);
        if (!found || found->phase == OutboxPhase::acked || found->cancelled) return;
        OutboxItem item = *found;
        const auto file = std::find_if(item.files.begin(), item.files.end(),
                                       [&](const OutboxFile& f) { return f.key == fileKey; });
        if (file == item.files.end()) return;
        const OutboxFile removed = *file;
        const bool clearsRefusal = item.phase == OutboxPhase::failed &&
                                   item.failure == OutboxFailure::refused &&
                                   isFileGoneError(item.lastError) && item.files.front().key == fileKey;
        item.files.erase(std::remove_if(item.files.begin(), item.files.end(),
                                        [&](const OutboxFile& f) { return f.key == fileKey; }),
                         item.files.end());
        put(item);
        info(QStringLiteral("outbox.file.cancel ") + clientId);
        if (removed.owned) releaseFile(removed);
        if (const auto up = uploadingFile_.find(clientId);
            up != uploadingFile_.end() && up->second == fileKey) {
            if (c_.abortUpload) {
                try {
                    c_.abortUpload(fileKey);
                } catch (...) {
                    rootLog().severe(QStringLiteral("outbox.abortUpload threw ") + clientId);
                }
            }
            return;
        }
        if (item.phase != OutboxPhase::inFlight && hasNothing(item)) {
            cancel(item, QStringLiteral("files"));
        } else if (clearsRefusal) {
            retry(clientId);
        }
    });
}

void OutboxEngine::deleteItem(const QString& clientId) {
    if (disposed_) return;
    batch([&] {
        const OutboxItem* found = find(clientId);
        if (!found || found->phase == OutboxPhase::acked || found->cancelled) return;
        cancel(*found, QStringLiteral("delete"));
    });
}

bool OutboxEngine::mayBeStored(const QString& clientId) const {
    const OutboxItem* item = find(clientId);
    if (!item || item->phase == OutboxPhase::acked) return false;
    if (item->mayBeStored) return true;
    if (item->phase != OutboxPhase::inFlight) return false;
    const auto attempt = attempts_.find(clientId);
    return attempt == attempts_.end() || attempt->second.emitted;
}

// ---- persistence

void OutboxEngine::schedulePersist() {
    if (persistScheduled_ || !hydrated_ || disposed_) return;
    persistScheduled_ = true;
    const std::int64_t generation = generation_;
    auto token = alive_.token();
    state::scheduleMicrotask([this, token, generation] {
        if (!token || generation != generation_) return;
        persistScheduled_ = false;
        OutboxFuture<Done> saved = saveNow();
        saved.then([this, token, generation, saved] {
            if (!token || generation != generation_ || !saved.hasError()) return;
            warn(QStringLiteral("outbox.persist.fail all err=") + net::refusalCode(saved.error()));
        });
    });
}

OutboxFuture<Done> OutboxEngine::saveNow() {
    if (!owner_ || !hydrated_ || disposed_) return OutboxFuture<Done>::completed(Done{});
    auto waiting = std::make_shared<std::vector<OutboxPromise<Done>>>(std::move(unpersisted_));
    unpersisted_.clear();
    auto token = alive_.token();
    const std::int64_t generation = generation_;
    // The stored outbox could not be read: writing now would replace messages that may still be in it.
    // What was sent since goes to the store's second file, which the next good load merges; where even
    // that cannot be written, the messages live in memory only, and the user is told so.
    if (storeUnreadable_) {
        OutboxFuture<Done> aside = c_.store->saveAside(*owner_, snapshot());
        aside.then([this, token, generation, aside, waiting] {
            for (auto& p : *waiting) {
                if (aside.hasError())
                    p.fail(std::make_exception_ptr(
                        OutboxStoreBlocked("outbox: the message is kept in memory only: " +
                                           net::refusalCode(aside.error()).toStdString())));
                else
                    p.complete(Done{});
            }
            if (!token || generation != generation_) return;
            setMemoryOnly(aside.hasError());
        });
        return OutboxFuture<Done>::failed(
            std::make_exception_ptr(OutboxStoreBlocked("outbox: the stored outbox could not be read")));
    }
    OutboxFuture<Done> saved = c_.store->save(*owner_, snapshot());
    auto gone = std::make_shared<GoneFiles>(std::exchange(goneFiles_, {}));
    saved.then([this, token, generation, saved, waiting, gone] {
        // Not written: the items stay in memory (and are sent), but whoever waits learns that they are
        // not on this device.
        for (auto& p : *waiting) {
            if (saved.hasError())
                p.fail(saved.error());
            else
                p.complete(Done{});
        }
        // The files of the items this save dropped go now; after a failed save they wait for the next.
        if (!token || generation != generation_ || gone->empty()) return;
        if (saved.hasError()) {
            goneFiles_.voices.insert(goneFiles_.voices.end(), gone->voices.begin(), gone->voices.end());
            goneFiles_.files.insert(goneFiles_.files.end(), gone->files.begin(), gone->files.end());
        } else {
            letGo(*gone);
        }
    });
    return saved;
}

void OutboxEngine::setMemoryOnly(bool memoryOnly) {
    if (memoryOnly_ == memoryOnly) return;
    memoryOnly_ = memoryOnly;
    if (memoryOnly)
        warn(QStringLiteral("outbox.memoryOnly user=") + owner_.value_or(QString()));
    else
        info(QStringLiteral("outbox.memoryOnly.end user=") + owner_.value_or(QString()));
    if (c_.onMemoryOnly) {
        try {
            c_.onMemoryOnly(memoryOnly);
        } catch (...) {
            rootLog().severe(QStringLiteral("outbox.onMemoryOnly threw"));
        }
    }
}

void OutboxEngine::abandonUnpersisted() {
    auto waiting = std::move(unpersisted_);
    unpersisted_.clear();
    for (auto& p : waiting) p.fail(std::make_exception_ptr(OutboxAbandoned()));
}

OutboxFuture<Done> OutboxEngine::flush() {
    persistScheduled_ = false;
    return saveNow();
}

OutboxSnapshot OutboxEngine::snapshot() const {
    OutboxSnapshot out;
    // Items are large: they are ordered by reference and copied once, into their place.
    std::deque<OutboxItem> counted;
    std::vector<const OutboxItem*> order;
    for (const auto& [id, lane] : lanes_) {
        for (const auto& [clientId, item] : lane.items) {
            if (item.phase == OutboxPhase::acked) continue;
            if (item.phase == OutboxPhase::inFlight) {
                const auto attempt = attempts_.find(clientId);
                if (attempt != attempts_.end()) {
                    OutboxItem& c = counted.emplace_back(item);
                    if (!attempt->second.emitted) {
                        c.attempts += 1;
                        c.lastEmitAt = attempt->second.startedAt;
                        if (!c.firstEmitAt) c.firstEmitAt = attempt->second.startedAt;
                    }
                    // Should the process die now, this attempt got no answer: the record keeps the
                    // automatic retry as it was before the attempt, and whether the attempt is that retry.
                    c.autoRetried = attempt->second.item.autoRetried;
                    c.autoInFlight = attempt->second.item.autoPending;
                    order.push_back(&c);
                    continue;
                }
            }
            order.push_back(&item);
        }
    }
    std::sort(order.begin(), order.end(),
              [](const OutboxItem* a, const OutboxItem* b) { return bySeq(*a, *b); });
    out.items.reserve(order.size());
    for (const OutboxItem* item : order) out.items.push_back(*item);
    const Instant t = now();
    for (const auto& [key, t2] : tombstones_)
        if (t2.serverId || t2.until.isAfter(t)) out.tombstones.push_back(t2);
    return out;
}

OutboxFuture<Done> OutboxEngine::hydrate(const QString& userId) {
    if (disposed_ || (hydrated_ && owner_ == userId && !storeUnreadable_))
        return OutboxFuture<Done>::completed(Done{});
    if (pendingHydrationUser_ == userId) return pendingHydration_;
    auto done = std::make_shared<OutboxPromise<Done>>();
    pendingHydrationUser_ = userId;
    pendingHydration_ = done->future();
    state::spawnFor(alive_.token())(hydrateTask(userId, done), QStringLiteral("outbox.hydrate"));
    return done->future();
}

QCoro::Task<> OutboxEngine::hydrateTask(QString userId, std::shared_ptr<OutboxPromise<Done>> done) {
    if (owner_ && *owner_ != userId) batch([&] { resetMemory(false); });
    const std::int64_t generation = generation_;
    owner_ = userId;
    OutboxFuture<OutboxLoad> loading = c_.store->load(userId);
    // The stored outbox may hold thousands of items: it is moved along, never copied.
    auto settled = state::owned(alive_.token(), loading.settled());
    co_await settled;
    OutboxLoad load;
    if (loading.hasError()) {
        load.status = OutboxLoad::Status::unreadable;
        load.reason = net::refusalCode(loading.error());
    } else {
        load = loading.takeValue();
    }
    if (pendingHydrationUser_ == userId) pendingHydrationUser_.reset();
    if (generation != generation_ || disposed_ || !c_.currentUserId || c_.currentUserId() != userId) {
        done->complete(Done{});
        co_return;
    }
    if (load.unreadable()) {
        warn(QStringLiteral("outbox.hydrate.fail user=") + userId + QStringLiteral(" err=") + load.reason);
    } else if (load.status == OutboxLoad::Status::damaged && c_.onRestoreLost && !restoreLostTold_) {
        restoreLostTold_ = true;
        try {
            c_.onRestoreLost(userId);
        } catch (...) {
            rootLog().severe(QStringLiteral("outbox.onRestoreLost threw"));
        }
    }
    const bool wasUnreadable = storeUnreadable_;
    storeUnreadable_ = load.unreadable();
    batch([&] { applyHydrate(userId, std::move(load.snapshot)); });
    if (storeUnreadable_) {
        scheduleLoadRetry();
    } else {
        loadRetryDelay_ = 0;
        if (wasUnreadable) info(QStringLiteral("outbox.hydrate.recovered user=") + userId);
        setMemoryOnly(false);
    }
    done->complete(Done{});
}

void OutboxEngine::scheduleLoadRetry() {
    loadRetryDelay_ =
        loadRetryDelay_ == 0 ? tuning_.loadRetryFirst : std::min(tuning_.loadRetryMax, loadRetryDelay_ * 2);
    if (!loadRetryTimer_) {
        auto token = alive_.token();
        loadRetryTimer_ = c_.clock->createTimer([this, token] {
            if (!token || disposed_ || !owner_ || !storeUnreadable_) return;
            hydrate(*owner_);
        });
    }
    loadRetryTimer_->start(std::chrono::milliseconds((loadRetryDelay_ + 999) / 1000));
}

void OutboxEngine::applyHydrate(const QString& userId, OutboxSnapshot stored) {
    const Instant t = now();
    for (const OutboxTombstone& tomb : stored.tombstones) {
        if (!tomb.serverId && !tomb.until.isAfter(t)) continue;
        tombstones_.try_emplace(tomb.key(), tomb);
    }
    std::vector<OutboxItem> early;
    for (const auto& [id, lane] : lanes_)
        for (const auto& [clientId, item] : lane.items) early.push_back(item);
    std::sort(early.begin(), early.end(), bySeq);
    std::vector<OutboxItem> restored;
    int inflightDied = 0, restoredQueued = 0, failedCount = 0, heldCount = 0, dropped = 0;
    const std::size_t storedCount = stored.items.size();
    restored.reserve(storedCount);
    for (OutboxItem& original : stored.items) {
        if (original.ownerId != userId || index_.count(original.clientId)) continue;
        OutboxItem item = std::move(original);
        const bool wasInFlight = item.phase == OutboxPhase::inFlight;
        const bool wasFailed = item.phase == OutboxPhase::failed;
        const bool mayBe = item.mayBeStored || wasInFlight;
        if (wasInFlight) ++inflightDied;
        const QString key = item.conversationId + QLatin1Char('/') + item.clientId;
        const auto existing = tombstones_.find(key);
        if (item.cancelled || existing != tombstones_.end()) {
            OutboxTombstone tomb;
            tomb.conversationId = item.conversationId;
            tomb.clientId = item.clientId;
            tomb.until =
                existing != tombstones_.end() ? existing->second.until : plus(t, tuning_.tombstoneLifetime);
            tomb.lookup = mayBe || (existing != tombstones_.end() && existing->second.lookup);
            tomb.serverId = existing != tombstones_.end() ? existing->second.serverId : std::nullopt;
            tomb.firstEmitAt =
                item.firstEmitAt
                    ? item.firstEmitAt
                    : (existing != tombstones_.end() ? existing->second.firstEmitAt : std::nullopt);
            tomb.afterId = item.afterId
                               ? item.afterId
                               : (existing != tombstones_.end() ? existing->second.afterId : std::nullopt);
            tombstones_[key] = tomb;
            ++dropped;
            continue;
        }
        if (wasFailed && item.held) {
            item.mayBeStored = mayBe;
            ++heldCount;
        } else if (item.autoRetry && item.failure != OutboxFailure::refused &&
                   (!item.autoRetried || wasInFlight) && !item.held &&
                   minus(t, item.createdAt) <= tuning_.itemLifetime) {
            // An attempt in flight died with the last run unanswered: it is tried again in its place, as
            // the automatic retry when it was that, and uses up nothing.
            const bool autoPending =
                wasInFlight ? item.autoInFlight : item.attempts > 0 || (wasFailed && !item.notBefore);
            item.autoInFlight = false;
            item.phase = OutboxPhase::queued;
            item.failure.reset();
            item.queuedAt = t;
            item.mayBeStored = mayBe;
            item.blockedSince.reset();
            item.autoPending = autoPending;
            if (!item.mayBeStored && (wasFailed || item.anchored)) {
                item.anchored = false;
                item.shownAt = t;
                const auto tail = c_.confirmedTail ? c_.confirmedTail(item.conversationId) : std::nullopt;
                if (tail) item.afterId = tail;
            }
            if (autoPending)
                info(QStringLiteral("outbox.autoRetry ") + item.clientId + QStringLiteral(" restored"));
            ++restoredQueued;
        } else if (!wasFailed) {
            item.phase = OutboxPhase::failed;
            item.failure = mayBe ? OutboxFailure::unknown : OutboxFailure::notSent;
            item.lastError = minus(t, item.createdAt) > tuning_.itemLifetime ? QStringLiteral("expired")
                                                                             : QStringLiteral("restart");
            item.mayBeStored = mayBe;
            item.anchored = true;
            item.blockedSince.reset();
            ++failedCount;
        } else {
            item.mayBeStored = mayBe;
            item.blockedSince.reset();
            ++failedCount;
        }
        if (item.lastEmitAt) resendSlack_.insert(item.clientId);
        restored.push_back(std::move(item));
    }
    std::int64_t next = 0;
    for (const OutboxItem& item : restored) next = std::max(next, item.seq + 1);
    for (OutboxItem& item : restored) {
        // A restored item without a waiter: whoever enqueued it is gone with the last run.
        put(std::move(item));
    }
    for (OutboxItem item : early) {
        item.seq = next++;
        put(item);
    }
    nextSeq_ = std::max(nextSeq_, next);
    owner_ = userId;
    hydrated_ = true;
    info(QStringLiteral("outbox.hydrate user=") + userId + QStringLiteral(" n=") +
         QString::number(storedCount) + QStringLiteral(" inflightDied=") + QString::number(inflightDied) +
         QStringLiteral(" restoredQueued=") + QString::number(restoredQueued) + QStringLiteral(" failed=") +
         QString::number(failedCount) + QStringLiteral(" held=") + QString::number(heldCount) +
         QStringLiteral(" dropped=") + QString::number(dropped) + QStringLiteral(" early=") +
         QString::number(early.size()) + QStringLiteral(" tombstones=") +
         QString::number(tombstones_.size()));
    for (const QString& id : laneOrder_) changed_.insert(id);
    pumpEveryLane_ = true;
    schedulePersist();
    if (online()) onEdge();
}

void OutboxEngine::onEdge() {
    if (!hydrated_ || !ownerCurrent()) return;
    const Instant t = now();
    std::vector<OutboxItem> all;
    for (const auto& [id, lane] : lanes_)
        for (const auto& [clientId, item] : lane.items) all.push_back(item);
    std::sort(all.begin(), all.end(), bySeq);
    for (const OutboxItem& item : all) {
        if (item.phase == OutboxPhase::failed && !item.held && !item.cancelled &&
            item.failure != OutboxFailure::refused && !item.notBefore && autoEligible(item, t))
            requeue(item, t, Reason::autoRetry);
    }
    runTombstoneWork();
}

OutboxFuture<Done> OutboxEngine::reset(bool wipe) {
    const auto owner = owner_;
    batch([&] { resetMemory(wipe); });
    if (wipe && owner) {
        OutboxFuture<Done> cleared = c_.store->clear(*owner);
        const QString user = *owner;
        cleared.then([this, cleared, user, token = alive_.token()] {
            if (token && cleared.hasError())
                warn(QStringLiteral("outbox.reset.clear.fail user=") + user + QStringLiteral(" err=") +
                     net::refusalCode(cleared.error()));
        });
        return cleared;
    }
    return OutboxFuture<Done>::completed(Done{});
}

void OutboxEngine::resetMemory(bool wipe) {
    ++generation_;
    // The stored outbox of the user who leaves may still hold them: the next sweep decides.
    goneFiles_ = {};
    if (timer_) timer_->stop();
    timerDue_.reset();
    if (loadRetryTimer_) loadRetryTimer_->stop();
    abandonWaiters();
    for (const QString& id : laneOrder_) changed_.insert(id);
    lanes_.clear();
    laneOrder_.clear();
    index_.clear();
    views_.clear();
    tombstones_.clear();
    attempts_.clear();
    uploadRetryAt_.clear();
    uploadRetryEpoch_.clear();
    uploadingFile_.clear();
    resendSlack_.clear();
    valve_.clear();
    lookupGuard_.clear();
    deleteGuard_.clear();
    deletedIds_.clear();
    laneWake_.clear();
    wakeOrder_.clear();
    dirty_.clear();
    const auto owner = owner_;
    owner_.reset();
    hydrated_ = false;
    pendingHydrationUser_.reset();
    nextSeq_ = 0;
    floodUntil_.reset();
    floodSince_.reset();
    clockOffset_.reset();
    persistScheduled_ = false;
    storeUnreadable_ = false;
    loadRetryDelay_ = 0;
    abandonUnpersisted();
    setMemoryOnly(false);
    if (owner) info(QStringLiteral("outbox.reset user=") + *owner + QStringLiteral(" wipe=") + flag(wipe));
}

void OutboxEngine::abandonWaiters() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& [id, promise] : waiters) promise.fail(std::make_exception_ptr(OutboxAbandoned()));
}

void OutboxEngine::dispose() {
    if (disposed_) return;
    // The last state goes to the store, which outlives the engine and writes it on its own (to the second
    // file while the stored outbox could not be read).
    if (owner_ && hydrated_) {
        persistScheduled_ = false;
        saveNow();
    }
    disposed_ = true;
    ++generation_;
    if (timer_) timer_->stop();
    if (loadRetryTimer_) loadRetryTimer_->stop();
    abandonWaiters();
    abandonUnpersisted();
}

std::optional<std::set<QString>> OutboxEngine::voicePaths() const {
    if (storeUnreadable_) return std::nullopt;
    std::set<QString> paths;
    for (const auto& [id, lane] : lanes_)
        for (const auto& [clientId, item] : lane.items) {
            if (item.voice && !item.voice->path.isEmpty()) paths.insert(item.voice->path);
            for (const OutboxFile& f : item.files)
                if (f.owned && f.path) paths.insert(*f.path);
        }
    return paths;
}

// ---- echoes and what the conversation shows

OutboxEchoResult OutboxEngine::onEcho(const contracts::MessagePayload& message) {
    if (!message.clientId || disposed_) return OutboxEchoResult::notMine;
    const auto owner = owner_ ? owner_ : (c_.currentUserId ? c_.currentUserId() : std::nullopt);
    if (!owner || message.authorId != *owner) return OutboxEchoResult::notMine;
    return batch([&] {
        const QString clientId = *message.clientId;
        const QString key = message.conversationId + QLatin1Char('/') + clientId;
        if (tombstones_.count(key)) {
            confirm(message.conversationId, clientId, message.id, QStringLiteral("echo"), std::nullopt);
            return OutboxEchoResult::consumed;
        }
        const OutboxItem* item = find(clientId);
        if (item && item->conversationId == message.conversationId && item->phase != OutboxPhase::acked) {
            confirm(message.conversationId, clientId, message.id, QStringLiteral("echo"), message);
            return OutboxEchoResult::consumed;
        }
        return OutboxEchoResult::notMine;
    });
}

void OutboxEngine::resolveByTwin(const QString& conversationId, const QString& clientId,
                                 const QString& messageId) {
    if (disposed_) return;
    batch([&] {
        const OutboxItem* item = find(clientId);
        if (item && item->phase == OutboxPhase::acked && item->conversationId == conversationId) {
            remove(clientId, false);
            return;
        }
        confirm(conversationId, clientId, messageId, QStringLiteral("twin"), std::nullopt);
    });
}

void OutboxEngine::dropAcked(const QString& clientId) {
    if (disposed_) return;
    batch([&] {
        const OutboxItem* item = find(clientId);
        if (item && item->phase == OutboxPhase::acked) remove(clientId, false);
    });
}

void OutboxEngine::dropAckedById(const QString& conversationId, const QString& messageId) {
    if (disposed_) return;
    batch([&] {
        // The view is held: a removal drops the engine's cached one.
        const auto view = itemsOf(conversationId);
        for (const OutboxItem& item : *view)
            if (item.phase == OutboxPhase::acked && item.stored && item.stored->id == messageId)
                remove(item.clientId, false);
    });
}

void OutboxEngine::dropReplyTarget(const QString& conversationId, const QString& messageId) {
    if (disposed_) return;
    batch([&] {
        const auto view = itemsOf(conversationId);
        for (OutboxItem item : *view) {
            if ((item.phase == OutboxPhase::queued || item.phase == OutboxPhase::failed) &&
                item.replyToId == messageId) {
                item.replyToId.reset();
                item.replyPreview.reset();
                put(item);
                info(QStringLiteral("outbox.replyDropped ") + item.clientId + QStringLiteral(" target=") +
                     messageId);
            }
        }
    });
}

// ---- tombstones

std::vector<OutboxTombstone> OutboxEngine::tombstones() const {
    std::vector<OutboxTombstone> out;
    for (const auto& [key, t] : tombstones_) out.push_back(t);
    return out;
}

bool OutboxEngine::hasTombstones(const QString& conversationId) const {
    const Instant t = now();
    for (const auto& [key, tomb] : tombstones_)
        if (tomb.conversationId == conversationId && !tomb.expiredAt(t)) return true;
    return false;
}

QString OutboxEngine::addTombstone(const OutboxItem& item, bool lookup) {
    const QString key = item.conversationId + QLatin1Char('/') + item.clientId;
    const auto existing = tombstones_.find(key);
    const bool has = existing != tombstones_.end();
    OutboxTombstone tomb;
    tomb.conversationId = item.conversationId;
    tomb.clientId = item.clientId;
    tomb.until = plus(now(), tuning_.tombstoneLifetime);
    if (has && existing->second.until.isAfter(tomb.until)) tomb.until = existing->second.until;
    tomb.lookup = lookup || (has && existing->second.lookup);
    tomb.serverId = has ? existing->second.serverId : std::nullopt;
    const auto attempt = attempts_.find(item.clientId);
    tomb.firstEmitAt = item.firstEmitAt             ? item.firstEmitAt
                       : attempt != attempts_.end() ? std::optional<Instant>(attempt->second.startedAt)
                       : has                        ? existing->second.firstEmitAt
                                                    : std::nullopt;
    tomb.afterId = item.afterId ? item.afterId : (has ? existing->second.afterId : std::nullopt);
    tombstones_[key] = tomb;
    schedulePersist();
    return key;
}

void OutboxEngine::setServerId(const QString& key, const QString& serverId) {
    const auto it = tombstones_.find(key);
    if (it == tombstones_.end() || it->second.serverId == serverId) return;
    if (const auto d = deletedIds_.find(key); d != deletedIds_.end() && d->second == serverId) return;
    it->second = it->second.withServerId(serverId);
    schedulePersist();
    state::spawnFor(alive_.token())(runDelete(key), QStringLiteral("outbox.delete"));
}

void OutboxEngine::runTombstoneWork() {
    const auto copy = tombstones_;
    for (const auto& [key, tomb] : copy) {
        const OutboxItem* item = find(tomb.clientId);
        if (item && item->phase == OutboxPhase::inFlight) continue;
        if (tomb.serverId)
            state::spawnFor(alive_.token())(runDelete(key), QStringLiteral("outbox.delete"));
        else if (tomb.lookup)
            state::spawnFor(alive_.token())(runLookup(key), QStringLiteral("outbox.lookup"));
    }
}

QCoro::Task<> OutboxEngine::runDelete(QString key) {
    const auto it = tombstones_.find(key);
    if (it == tombstones_.end() || !it->second.serverId || !online()) co_return;
    if (const auto g = deleteGuard_.find(key); g != deleteGuard_.end() && g->second == epoch_) co_return;
    const std::int64_t epoch = epoch_;
    deleteGuard_[key] = epoch;
    const std::int64_t generation = generation_;
    const QString serverId = *it->second.serverId;
    const QString conversationId = it->second.conversationId;
    const QString clientId = it->second.clientId;
    bool done = false;
    try {
        auto port = c_.gateway ? c_.gateway() : nullptr;
        if (!port) throw net::GatewayNotConnected(QStringLiteral("no gateway"));
        net::MessageOps ops(port);
        auto call = state::owned(alive_.token(), ops.deleteMessage(serverId, conversationId));
        co_await call;
        done = true;
        info(QStringLiteral("outbox.tombstone ") + clientId + QStringLiteral(" deleted ") + serverId);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString text = net::refusalCode(std::current_exception());
        if (text == QLatin1String("Message not found")) {
            done = true;
            info(QStringLiteral("outbox.tombstone ") + clientId + QStringLiteral(" gone ") + serverId);
        } else if (text == QLatin1String("Cannot delete this message")) {
            done = true;
            warn(QStringLiteral("outbox.tombstone ") + clientId + QStringLiteral(" refused ") + serverId);
        } else {
            warn(QStringLiteral("outbox.tombstone ") + clientId + QStringLiteral(" delete.fail ") + serverId +
                 QStringLiteral(" err=") + text);
        }
    }
    if (generation == generation_)
        if (const auto g = deleteGuard_.find(key); g != deleteGuard_.end() && g->second == epoch)
            deleteGuard_.erase(g);
    if (generation != generation_ || disposed_) co_return;
    batch([&] {
        const auto now = tombstones_.find(key);
        if (now == tombstones_.end()) return;
        if (now->second.serverId != serverId) {
            state::spawnFor(alive_.token())(runDelete(key), QStringLiteral("outbox.delete"));
            return;
        }
        if (done) {
            deletedIds_[key] = serverId;
            now->second = now->second.withServerId(std::nullopt);
            schedulePersist();
        }
    });
}

QString OutboxEngine::lookupCursor(const OutboxTombstone& tomb) const {
    std::optional<QString> fromEmit;
    if (tomb.firstEmitAt) {
        const std::int64_t shift = clockOffset_ ? *clockOffset_ - 120'000'000 : -600'000'000;
        fromEmit = snowflakeFloor(plus(*tomb.firstEmitAt, shift));
    }
    if (tomb.afterId) {
        bool ok = false;
        tomb.afterId->toULongLong(&ok);
        if (ok && (!fromEmit || compareMessageIds(*tomb.afterId, *fromEmit) < 0)) return *tomb.afterId;
    }
    if (fromEmit) return *fromEmit;
    return snowflakeFloor(plus(tomb.until, -tuning_.tombstoneLifetime - 600'000'000));
}

QCoro::Task<> OutboxEngine::runLookup(QString key) {
    const auto it = tombstones_.find(key);
    if (it == tombstones_.end() || !it->second.lookup || it->second.serverId || !owner_ || !online())
        co_return;
    if (const auto g = lookupGuard_.find(key); g != lookupGuard_.end() && g->second == epoch_) co_return;
    const std::int64_t epoch = epoch_;
    lookupGuard_[key] = epoch;
    const std::int64_t generation = generation_;
    const OutboxTombstone tomb = it->second;
    const QString owner = *owner_;
    QString cursor = lookupCursor(tomb);
    std::optional<QString> match;
    int pages = 0;
    std::exception_ptr failure;
    try {
        auto port = c_.gateway ? c_.gateway() : nullptr;
        if (!port) throw net::GatewayNotConnected(QStringLiteral("no gateway"));
        net::MessageOps ops(port);
        for (int i = 0; i < tuning_.lookupMaxPages; ++i) {
            auto call = state::owned(alive_.token(),
                                     ops.syncMessages(tomb.conversationId, cursor, tuning_.lookupPageSize));
            const auto page = co_await call;
            if (generation != generation_ || disposed_) co_return;
            ++pages;
            for (const auto& m : page)
                if (m.clientId == tomb.clientId && m.authorId == owner) {
                    match = m.id;
                    break;
                }
            if (match || static_cast<int>(page.size()) < tuning_.lookupPageSize) break;
            QString next = cursor;
            for (const auto& m : page)
                if (compareMessageIds(m.id, next) > 0) next = m.id;
            if (next == cursor) break;
            cursor = next;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation == generation_)
        if (const auto g = lookupGuard_.find(key); g != lookupGuard_.end() && g->second == epoch)
            lookupGuard_.erase(g);
    if (failure) {
        warn(QStringLiteral("outbox.lookup ") + tomb.clientId + QStringLiteral(" fail pages=") +
             QString::number(pages) + QStringLiteral(" err=") + net::refusalCode(failure));
        co_return;
    }
    if (generation != generation_ || disposed_) co_return;
    info(QStringLiteral("outbox.lookup ") + tomb.clientId + QStringLiteral(" pages=") +
         QString::number(pages) + QStringLiteral(" found=") + match.value_or(QStringLiteral("none")));
    batch([&] {
        const auto now = tombstones_.find(key);
        if (now == tombstones_.end()) return;
        if (match) {
            setServerId(key, *match);
        } else {
            now->second.lookup = false;
            schedulePersist();
        }
    });
}

void OutboxEngine::deleteTombstoned(const QString& conversationId, const QString& clientId,
                                    const QString& messageId) {
    if (disposed_) return;
    batch([&] {
        const QString key = conversationId + QLatin1Char('/') + clientId;
        const OutboxItem* item = find(clientId);
        if (!tombstones_.count(key)) {
            OutboxTombstone tomb{.conversationId = conversationId,
                                 .clientId = clientId,
                                 .until = plus(now(), tuning_.tombstoneLifetime)};
            if (item) {
                tomb.firstEmitAt = item->firstEmitAt;
                tomb.afterId = item->afterId;
            }
            tombstones_[key] = tomb;
            schedulePersist();
        }
        if (item && item->conversationId == conversationId && !item->cancelled &&
            item->phase != OutboxPhase::acked)
            cancel(*item, QStringLiteral("tombstoned"));
        setServerId(key, messageId);
    });
}

void OutboxEngine::dropConversation(const QString& conversationId) {
    if (disposed_) return;
    batch([&] {
        const auto view = itemsOf(conversationId);
        for (const OutboxItem& item : *view) {
            if (item.phase == OutboxPhase::acked)
                remove(item.clientId, false);
            else if (!item.cancelled)
                if (const OutboxItem* current = find(item.clientId))
                    cancel(*current, QStringLiteral("dropConversation"));
        }
    });
}

}  // namespace talemo::conversations
