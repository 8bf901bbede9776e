// KeyedStore of 100,000 records: one patch and its change set delivered (to a store listener, a window and
// row selections), one key moved in an order, a window moved by one key, and the memory held per key beyond
// the records. Run from a Release build: build/rel/bench/keyed_bench.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QString>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "core/state/keyed_store.h"
#include "core/state/microtask.h"

namespace {
std::atomic<long long> gBytes{0};
}  // namespace

// Counts the bytes the program holds through operator new (usable sizes, so malloc's rounding counts).
void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    gBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    if (p) gBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    ::operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    ::operator delete(p);
}

namespace {

using namespace talemo;

constexpr state::ChangeFlags kEdited = 1u << 0;
constexpr state::ChangeFlags kReactions = 1u << 1;
constexpr int kRecords = 100000;

// A message-sized record: its id (shared with the key), its time, its text, a few counters.
struct Message {
    QString id;
    qint64 at = 0;
    QString text;
    int reactions = 0;
    bool read = false;
    bool operator==(const Message&) const = default;
};
using Store = state::KeyedStore<QString, Message>;

std::vector<QString> makeKeys() {
    std::vector<QString> keys;
    keys.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
        keys.push_back(QStringLiteral("1%1").arg(i * 7919LL + 100000000000000LL, 17, 10, QLatin1Char('0')));
    return keys;
}

const std::vector<QString>& keys() {
    static const std::vector<QString> k = makeKeys();
    return k;
}

void fill(Store& store) {
    const QString text = QStringLiteral("a message of ordinary length that says something");
    std::vector<std::pair<QString, Message>> items;
    items.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
        items.emplace_back(keys()[i], Message{keys()[i], i * 1000LL, text, 0, false});
    store.insertRange(std::move(items));
    state::drainMicrotasks();
}

// One patch of a record (reactions; the order does not depend on them) and the delivery of its change set
// to a store listener, a 61-row window and 61 row selections.
void BM_KeyedPatchDelivered(benchmark::State& st) {
    Store store;
    fill(store);
    const auto& order = store.makeOrder([](const Message& m) { return m.at; });
    state::KeyedWindow<QString, Message> window(store, order, 30, 30);
    window.setAnchor(keys()[50000]);
    long long seen = 0;
    auto sub = store.subscribe(
        [&](const state::KeyedChanges<QString>& c) { seen += static_cast<long long>(c.updated.size()); });
    auto wsub = window.subscribe([&](const auto& c) { seen += static_cast<long long>(c.updated.size()); });
    std::vector<state::KeyedSubscription> rows;
    for (const QString& k : window.keys())
        rows.push_back(store.select(
            k, [](const Message& m) { return m.reactions; }, [&](const auto&, const auto&) { ++seen; }));
    std::mt19937 rng(3);
    int n = 0;
    for (auto _ : st) {
        // Every other patch lands in the window.
        const QString& k =
            (n++ & 1) ? window.keys()[static_cast<std::size_t>(rng() % 61)] : keys()[rng() % kRecords];
        store.patch(
            k,
            [](const Message& m) {
                Message next = m;
                ++next.reactions;
                return next;
            },
            kReactions);
        state::drainMicrotasks();
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_KeyedPatchDelivered)->Unit(benchmark::kMicrosecond);

// One record's sort key changes: the key moves in the order, the change set is delivered.
void BM_KeyedReorderOne(benchmark::State& st) {
    Store store;
    fill(store);
    const auto& order = store.makeOrder([](const Message& m) { return m.at; });
    long long moved = 0;
    auto sub = store.subscribe(
        [&](const state::KeyedChanges<QString>& c) { moved += static_cast<long long>(c.moved.size()); });
    std::mt19937 rng(5);
    for (auto _ : st) {
        const QString& k = keys()[rng() % kRecords];
        const qint64 at = static_cast<qint64>(rng() % (kRecords * 1000LL));
        store.patch(
            k,
            [at](const Message& m) {
                Message next = m;
                next.at = at;
                return next;
            },
            kEdited);
        state::drainMicrotasks();
    }
    benchmark::DoNotOptimize(order.size());
    benchmark::DoNotOptimize(moved);
}
BENCHMARK(BM_KeyedReorderOne)->Unit(benchmark::kMicrosecond);

// A 61-row window of the 100,000 moved by one key (alternately down and up), with a listener.
void BM_KeyedWindowMove(benchmark::State& st) {
    Store store;
    fill(store);
    const auto& order = store.makeOrder([](const Message& m) { return m.at; });
    state::KeyedWindow<QString, Message> window(store, order, 30, 30);
    window.setAnchor(keys()[61200]);
    long long entered = 0;
    auto sub = window.subscribe([&](const auto& c) { entered += static_cast<long long>(c.entered.size()); });
    int n = 0;
    for (auto _ : st) window.moveBy((n++ & 1) ? -1 : 1);
    benchmark::DoNotOptimize(entered);
}
BENCHMARK(BM_KeyedWindowMove)->Unit(benchmark::kMicrosecond);

// Heap bytes the store holds per key beyond the records (slot key and version, the index, spare room), and
// what one order adds.
void BM_KeyedMemoryPerKey(benchmark::State& st) {
    (void)keys();
    for (auto _ : st) {
        const long long start = gBytes.load();
        auto store = std::make_unique<Store>();
        fill(*store);
        const long long filled = gBytes.load();
        const auto& order = store->makeOrder([](const Message& m) { return m.at; });
        const long long ordered = gBytes.load();
        benchmark::DoNotOptimize(order.size());
        const double records = static_cast<double>(kRecords) * sizeof(Message);
        st.counters["bytes_per_key"] = (static_cast<double>(filled - start) - records) / kRecords;
        st.counters["store_reported_per_key"] = static_cast<double>(store->overheadBytes()) / kRecords;
        st.counters["order_bytes_per_key"] = static_cast<double>(ordered - filled) / kRecords;
        st.counters["record_bytes"] = sizeof(Message);
    }
}
BENCHMARK(BM_KeyedMemoryPerKey)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
