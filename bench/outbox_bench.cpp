// The outbox of a busy account: 10,000 queued messages over 100 conversations. Measures one enqueue on the
// UI thread with that many items queued (the engine offline, so every item stays), the worker's part of a
// save of all of them (encode, seal, write, flush, rename), and a hydration of all of them from a stored
// record (decode and restore). And the Enter of one message on the file store: the enqueue with its
// append to the journal, each one timed, with the saves between them run as the event loop would.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <vector>

#include "core/platform/atomic_file.h"
#include "core/platform/data_protection.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_record_codec.h"
#include "features/conversations/outbox/outbox_store.h"

using namespace talemo;

namespace {

constexpr int kItems = 10000;
constexpr int kConversations = 100;

class StillTimer final : public state::ClockTimer {
public:
    void start(std::chrono::milliseconds, bool) override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

private:
    bool active_ = false;
};

// Time stands still: nothing expires while the benchmark runs.
class StillClock final : public state::Clock {
public:
    Millis monotonicNow() const override { return Millis(1000); }
    Millis bootNow() const override { return Millis(1000); }
    std::int64_t wallNowMs() const override { return 1'767'225'600'000; }
    std::unique_ptr<state::ClockTimer> createTimer(std::function<void()>) override {
        return std::make_unique<StillTimer>();
    }
};

StillClock benchClock;

std::unique_ptr<conversations::OutboxEngine> offlineEngine(
    std::shared_ptr<conversations::OutboxStore> store) {
    conversations::OutboxCollaborators c;
    c.gateway = [] { return std::shared_ptr<net::GatewayPort>(); };
    c.currentUserId = [] { return std::optional<QString>(QStringLiteral("u1")); };
    c.isConnected = [] { return false; };
    c.clock = &benchClock;
    c.store = std::move(store);
    return std::make_unique<conversations::OutboxEngine>(std::move(c));
}

conversations::OutboxDraft draft(int i) {
    conversations::OutboxDraft d;
    d.conversationId = QStringLiteral("conv-") + QString::number(i % kConversations);
    d.content =
        QStringLiteral("message number ") + QString::number(i) + QStringLiteral(" with some words in it");
    d.author = conversations::OutboxAuthor{.id = QStringLiteral("u1"),
                                           .username = QStringLiteral("anna"),
                                           .displayName = QStringLiteral("Anna")};
    d.afterId = QStringLiteral("123456789012345678");
    return d;
}

conversations::OutboxSnapshot bigSnapshot() {
    auto engine = offlineEngine(std::make_shared<conversations::MemoryOutboxStore>());
    conversations::OutboxSnapshot snapshot;
    for (int i = 0; i < kItems; ++i) snapshot.items.push_back(engine->enqueue(draft(i)).item);
    return snapshot;
}

// An engine of the user with 10,000 items queued and saved.
std::unique_ptr<conversations::OutboxEngine> busyEngine(std::shared_ptr<conversations::OutboxStore> store) {
    auto engine = offlineEngine(std::move(store));
    engine->hydrate(QStringLiteral("u1"));
    state::drainMicrotasks();
    for (int i = 0; i < kItems; ++i) engine->enqueue(draft(i));
    state::drainMicrotasks();
    return engine;
}

void BM_OutboxEnqueue(benchmark::State& state) {
    auto engine = busyEngine(std::make_shared<conversations::MemoryOutboxStore>());
    int i = kItems;
    for (auto _ : state) {
        auto ticket = engine->enqueue(draft(i++));
        benchmark::DoNotOptimize(ticket);
    }
    state.counters["queued"] = static_cast<double>(i);
}
BENCHMARK(BM_OutboxEnqueue)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A store that takes each snapshot and writes nothing: what a save costs the UI thread (the snapshot is
// built there; the file store encodes and writes it on the worker).
class TakingStore final : public conversations::OutboxStore {
public:
    conversations::OutboxFuture<conversations::OutboxLoad> load(const QString&) override {
        return conversations::OutboxFuture<conversations::OutboxLoad>::completed({});
    }
    conversations::OutboxFuture<conversations::Done> save(const QString&,
                                                          conversations::OutboxSnapshot snapshot) override {
        benchmark::DoNotOptimize(snapshot);
        return conversations::OutboxFuture<conversations::Done>::completed({});
    }
    conversations::OutboxFuture<conversations::Done> clear(const QString&) override {
        return conversations::OutboxFuture<conversations::Done>::completed({});
    }
    bool idle() const override { return true; }
};

// One send as the UI thread sees it: the enqueue and the end of the turn, when the save is handed over.
void BM_OutboxEnqueueAndHandOver(benchmark::State& state) {
    auto engine = busyEngine(std::make_shared<TakingStore>());
    int i = kItems;
    for (auto _ : state) {
        auto ticket = engine->enqueue(draft(i++));
        state::drainMicrotasks();
        benchmark::DoNotOptimize(ticket);
    }
}
BENCHMARK(BM_OutboxEnqueueAndHandOver)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_OutboxSaveOnWorker(benchmark::State& state) {
    const conversations::OutboxSnapshot snapshot = bigSnapshot();
    const auto protection =
        platform::DataProtection::withKey(QByteArray(platform::DataProtection::keyBytes, 'k'));
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/outbox.json");
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto text =
            conversations::encodeOutboxRecord(snapshot, QStringLiteral("gw"), QStringLiteral("u1"));
        const QByteArray sealed = conversations::sealOutboxText(*protection, *text);
        platform::AtomicFile::writeFlushed(file + QStringLiteral(".tmp"), sealed);
        platform::AtomicFile::rename(file + QStringLiteral(".tmp"), file);
        bytes = sealed.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OutboxSaveOnWorker)->Unit(benchmark::kMillisecond);

// The record's text alone, the part of the save that grows with what the items hold.
void BM_OutboxEncode(benchmark::State& state) {
    const conversations::OutboxSnapshot snapshot = bigSnapshot();
    for (auto _ : state) {
        auto text = conversations::encodeOutboxRecord(snapshot, QStringLiteral("gw"), QStringLiteral("u1"));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_OutboxEncode)->Unit(benchmark::kMillisecond);

void BM_OutboxHydrate(benchmark::State& state) {
    auto store = std::make_shared<conversations::MemoryOutboxStore>();
    store->save(QStringLiteral("u1"), bigSnapshot());
    state::drainMicrotasks();
    for (auto _ : state) {
        auto engine = offlineEngine(store);
        auto done = engine->hydrate(QStringLiteral("u1"));
        // The load from memory completes at once; the save it schedules runs after the measured part.
        if (!done.isReady() || engine->conversations().size() != kConversations)
            state.SkipWithError("not hydrated");
        state.PauseTiming();
        engine->dispose();
        engine.reset();
        state::drainMicrotasks();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OutboxHydrate)->Unit(benchmark::kMillisecond);

// Enter to journal: one enqueue on the UI thread with the file store, from the call until the item has been
// written to the kernel (the append happens inside it); the save that follows on the worker is not part of
// it and runs between the measured sends, so every few sends also open a new journal file.
void BM_OutboxEnterToJournal(benchmark::State& state) {
    QTemporaryDir dir;
    conversations::FileOutboxStore::Options o;
    o.folder = dir.path() + QStringLiteral("/outbox/main");
    o.gateway = QStringLiteral("gw");
    o.protection = []() -> QCoro::Task<std::shared_ptr<const platform::DataProtection>> {
        co_return platform::DataProtection::withKey(QByteArray(platform::DataProtection::keyBytes, 'k'));
    };
    auto store = std::make_shared<conversations::FileOutboxStore>(o);
    auto engine = offlineEngine(store);
    auto hydrated = engine->hydrate(QStringLiteral("u1"));
    auto settle = [&] {
        QElapsedTimer waited;
        waited.start();
        while (!(hydrated.isReady() && store->idle()) && waited.elapsed() < 10'000) {
            state::drainMicrotasks();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
    };
    settle();
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto ticket = engine->enqueue(draft(i++));
        const double us = static_cast<double>(timer.nsecsElapsed()) / 1000.0;
        state.SetIterationTime(us / 1e6);
        micros.push_back(us);
        if (!ticket.persisted.isReady() || ticket.persisted.hasError()) {
            state.SkipWithError("not appended to the journal");
            break;
        }
        // The user types the next message: the save of this one runs meanwhile.
        if (i % 4 == 0) settle();
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros.empty()
                   ? 0.0
                   : micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.empty() ? 0.0 : micros.back();
    engine->dispose();
    settle();
}
BENCHMARK(BM_OutboxEnterToJournal)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
