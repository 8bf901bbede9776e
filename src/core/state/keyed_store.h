#pragma once

// KeyedStore: long collections that change one item at a time (messages, members, voice participants,
// direct chats, search results).
//
// A store holds immutable records by key, each with a version that grows on every change. Mutations
// (upsert, patch, erase, insertRange, clear) are collected into one change set per turn of the event loop
// and delivered in a microtask: the keys inserted, removed and updated in the turn, each updated key with the
// change flags the feature passed (a small bit set the feature defines: edited, reactions, read state...).
// Subscribers receive the change set, never a new whole value, so a screen touches only the keys that
// changed. select(key, projection) subscribes to one row.
//
//   constexpr state::ChangeFlags kEdited = 1u << 0, kReactions = 1u << 1;
//   state::KeyedStore<QString, Message> messages;
//   auto& byTime = messages.makeOrder([](const Message& m) { return m.createdAt; });
//   messages.upsert(m.id, m);
//   messages.patch(id, [&](const Message& m) { return m.copyWith({.content = text}); }, kEdited);
//   auto sub = messages.subscribe([](const state::KeyedChanges<QString>& c) { ... });
//   auto row = messages.select(id, [](const Message& m) { return m.content; },
//                              [](const std::optional<QString>& before, const std::optional<QString>& now)
//                              {});
//
// Orders (makeOrder) keep the keys sorted by a sort key taken from each record (ties by key). They are kept
// current at every mutation: a change of one record's sort key moves that one key, and `moved` in the turn's
// change set names it. A KeyedWindow is a range of an order around an anchor key (rows 1,200-1,260 of a
// 100,000-row conversation); it is told only about the keys inside it.
//
// Subscriptions end with their owner: the returned KeyedSubscription object (move-only; ends when destroyed
// or closed), a QObject (a widget: subscribe(owner, fn)), or a provider's build (subscribe(ref, fn): ends
// when that build ends, hence when the container is disposed). Listeners run in subscription order over a
// snapshot of the list; one removed meanwhile is skipped. A listener may mutate the store: that starts the
// next turn's change set. UI thread only.

#include <QObject>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/state/microtask.h"
#include "core/state/provider_base.h"
#include "core/state/ref.h"

namespace talemo::state {

// What changed in an updated record: bits a feature defines for its records.
using ChangeFlags = std::uint32_t;
inline constexpr ChangeFlags kAllChanges = ~ChangeFlags{0};

// One turn's changes of a store. A key appears in at most one of inserted, removed and updated; a key
// inserted and erased in the same turn appears nowhere, a key erased and inserted again is updated with
// kAllChanges. With `reset`, the store was cleared in the turn: every key held before is gone and `inserted`
// holds what was put in since.
template <class K>
struct KeyedChanges {
    std::vector<K> inserted;
    std::vector<K> removed;
    std::vector<std::pair<K, ChangeFlags>> updated;
    std::vector<K> moved;  // still present, with another place in at least one order
    bool reset = false;

    bool empty() const {
        return !reset && inserted.empty() && removed.empty() && updated.empty() && moved.empty();
    }
    // The flags of an updated key (0 when it was not updated).
    ChangeFlags flagsOf(const K& key) const {
        for (const auto& [k, flags] : updated)
            if (k == key) return flags;
        return 0;
    }
};

// A subscription to a store, a row of it or a window; ends when destroyed or closed. Move-only.
class KeyedSubscription {
public:
    KeyedSubscription() = default;
    explicit KeyedSubscription(std::function<void()> close) : close_(std::move(close)) {}
    KeyedSubscription(KeyedSubscription&& other) noexcept : close_(std::exchange(other.close_, {})) {}
    KeyedSubscription& operator=(KeyedSubscription&& other) noexcept {
        if (this != &other) {
            close();
            close_ = std::exchange(other.close_, {});
        }
        return *this;
    }
    KeyedSubscription(const KeyedSubscription&) = delete;
    KeyedSubscription& operator=(const KeyedSubscription&) = delete;
    ~KeyedSubscription() { close(); }

    void close() {
        if (auto f = std::exchange(close_, {})) f();
    }
    bool active() const { return static_cast<bool>(close_); }

    // Hands the subscription to `owner`: it ends when the owner is destroyed (or the store goes).
    void endWith(QObject* owner) {
        if (!close_) return;
        auto closer = std::make_shared<std::function<void()>>(std::exchange(close_, {}));
        QObject::connect(owner, &QObject::destroyed, [closer] {
            if (auto f = std::exchange(*closer, {})) f();
        });
    }
    // Hands the subscription to a provider's build: it ends when that build ends (rebuild or disposal).
    void endWith(const Ref& ref) {
        if (!close_) return;
        auto closer = std::make_shared<std::function<void()>>(std::exchange(close_, {}));
        ref.onDispose([closer] {
            if (auto f = std::exchange(*closer, {})) f();
        });
    }

private:
    std::function<void()> close_;
};

namespace detail {

// Key to slot number, open addressing with linear probing; 8 bytes a cell, at most 7/8 full.
class KeyedSlotIndex {
public:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    std::size_t size() const { return size_; }
    std::size_t bytes() const { return cells_.capacity() * sizeof(Cell); }
    void clear() {
        cells_.clear();
        size_ = 0;
        mask_ = 0;
    }
    void reserve(std::size_t count) {
        std::size_t cap = 16;
        while (count * 8 > cap * 7) cap *= 2;
        if (cap > cells_.size()) rehash(cap);
    }

    // The slot of the key whose hash is `hash` and for which `same(slot)` holds; kEmpty when absent.
    template <class Same>
    std::uint32_t find(std::size_t hash, const Same& same) const {
        if (cells_.empty()) return kEmpty;
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            const Cell& c = cells_[i];
            if (c.slot == kEmpty) return kEmpty;
            if (c.tag == tag && same(c.slot)) return c.slot;
        }
    }
    void insert(std::size_t hash, std::uint32_t slot) {
        if ((size_ + 1) * 8 > cells_.size() * 7) rehash(cells_.empty() ? 16 : cells_.size() * 2);
        place(static_cast<std::uint32_t>(hash), slot);
        ++size_;
    }
    // Points the cell of (hash, from) at slot `to` (a slot moved in the dense array).
    void retarget(std::size_t hash, std::uint32_t from, std::uint32_t to) {
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            if (cells_[i].slot == from) {
                cells_[i].slot = to;
                return;
            }
        }
    }
    void erase(std::size_t hash, std::uint32_t slot) {
        const auto tag = static_cast<std::uint32_t>(hash);
        std::size_t i = tag & mask_;
        while (cells_[i].slot != slot) i = (i + 1) & mask_;
        // Backward shift: later cells of the same probe run move up into the hole.
        for (std::size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
            if (cells_[j].slot == kEmpty) break;
            const std::size_t home = cells_[j].tag & mask_;
            const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (between) continue;
            cells_[i] = cells_[j];
            i = j;
        }
        cells_[i].slot = kEmpty;
        --size_;
    }

private:
    struct Cell {
        std::uint32_t slot = kEmpty;
        std::uint32_t tag = 0;
    };
    void place(std::uint32_t tag, std::uint32_t slot) {
        std::size_t i = tag & mask_;
        while (cells_[i].slot != kEmpty) i = (i + 1) & mask_;
        cells_[i] = Cell{slot, tag};
    }
    void rehash(std::size_t cap) {
        std::vector<Cell> old = std::move(cells_);
        cells_.assign(cap, Cell{});
        mask_ = cap - 1;
        for (const Cell& c : old)
            if (c.slot != kEmpty) place(c.tag, c.slot);
    }

    std::vector<Cell> cells_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

// The records of a store in blocks that never move: the first blocks grow (8, 16, ... 256 slots), then each
// holds 256. A long store then keeps at most one block's spare room (a single vector grown by a quarter kept
// up to a quarter of its records' size unused) and growing it moves no record; a small store stays small.
template <class T>
class SlotBlocks {
public:
    SlotBlocks() = default;
    SlotBlocks(const SlotBlocks&) = delete;
    SlotBlocks& operator=(const SlotBlocks&) = delete;
    ~SlotBlocks() { clear(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    T& operator[](std::size_t i) { return *at(i); }
    const T& operator[](std::size_t i) const { return *at(i); }
    T& back() { return *at(size_ - 1); }

    void push_back(T&& value) {
        if (size_ == capacity_) {
            const std::size_t n = blockSize(blocks_.size());
            blocks_.push_back(static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T)))));
            capacity_ += n;
        }
        new (at(size_)) T(std::move(value));
        ++size_;
    }
    void pop_back() {
        --size_;
        at(size_)->~T();
        // A block left empty goes, unless it is the last one standing (spare room for the next push).
        if (blocks_.size() > 1 && size_ + blockSize(blocks_.size() - 1) < capacity_) dropLastBlock();
    }
    void clear() {
        for (std::size_t i = size_; i > 0; --i) at(i - 1)->~T();
        size_ = 0;
        while (!blocks_.empty()) dropLastBlock();
        blocks_.shrink_to_fit();
    }
    std::size_t bytes() const { return capacity_ * sizeof(T) + blocks_.capacity() * sizeof(T*); }

private:
    static constexpr std::size_t kFirst = 8;    // slots of the first block
    static constexpr std::size_t kGrowing = 6;  // blocks 0-5 hold 8 << k slots
    static constexpr std::size_t kSteadyShift = 8;
    static constexpr std::size_t kSteady = std::size_t{1} << kSteadyShift;  // then 256 each
    static constexpr std::size_t kGrowingSlots = kFirst * ((std::size_t{1} << kGrowing) - 1);  // 504

    static std::size_t blockSize(std::size_t k) { return k < kGrowing ? kFirst << k : kSteady; }
    T* at(std::size_t i) const {
        if (i >= kGrowingSlots) {
            const std::size_t j = i - kGrowingSlots;
            return blocks_[kGrowing + (j >> kSteadyShift)] + (j & (kSteady - 1));
        }
        // Block k starts at 8 * (2^k - 1).
        const std::size_t k = static_cast<std::size_t>(std::bit_width(i / kFirst + 1)) - 1;
        return blocks_[k] + (i - kFirst * ((std::size_t{1} << k) - 1));
    }
    void dropLastBlock() {
        capacity_ -= blockSize(blocks_.size() - 1);
        ::operator delete(blocks_.back(), std::align_val_t(alignof(T)));
        blocks_.pop_back();
    }

    std::vector<T*> blocks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A sorted sequence in chunks: insert and erase move at most one chunk's entries; the place of an entry is
// found by binary search over the chunks and within one.
template <class E>
class ChunkedSequence {
public:
    static constexpr std::size_t kChunk = 512;

    std::size_t size() const { return size_; }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }
    const E& at(std::size_t index) const {
        for (const auto& chunk : chunks_) {
            if (index < chunk.size()) return chunk[index];
            index -= chunk.size();
        }
        throw std::out_of_range("keyed order: index out of range");
    }
    template <class F>
    void forRange(std::size_t from, std::size_t count, F&& f) const {
        for (const auto& chunk : chunks_) {
            if (count == 0) return;
            if (from >= chunk.size()) {
                from -= chunk.size();
                continue;
            }
            for (std::size_t i = from; i < chunk.size() && count > 0; ++i, --count) f(chunk[i]);
            from = 0;
        }
    }
    // The index of an entry equal to `e`, if present.
    std::optional<std::size_t> indexOf(const E& e) const {
        const auto [c, i] = lowerBound(e);
        if (c == chunks_.size() || i == chunks_[c].size() || chunks_[c][i] != e) return std::nullopt;
        std::size_t index = i;
        for (std::size_t k = 0; k < c; ++k) index += chunks_[k].size();
        return index;
    }
    void insert(E e) {
        if (chunks_.empty()) {
            chunks_.emplace_back().reserve(kChunk);
            chunks_.back().push_back(std::move(e));
            size_ = 1;
            return;
        }
        auto [c, i] = lowerBound(e);
        if (c == chunks_.size()) {
            c = chunks_.size() - 1;
            i = chunks_[c].size();
        }
        auto& chunk = chunks_[c];
        chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(i), std::move(e));
        ++size_;
        if (chunk.size() >= 2 * kChunk) {
            std::vector<E> tail(std::make_move_iterator(chunk.begin() + kChunk),
                                std::make_move_iterator(chunk.end()));
            chunk.erase(chunk.begin() + kChunk, chunk.end());
            chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
        }
    }
    bool erase(const E& e) {
        const auto [c, i] = lowerBound(e);
        if (c == chunks_.size() || i == chunks_[c].size() || chunks_[c][i] != e) return false;
        chunks_[c].erase(chunks_[c].begin() + static_cast<std::ptrdiff_t>(i));
        if (chunks_[c].empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
        --size_;
        return true;
    }
    // Replaces the contents with `sorted` (already in order).
    void assign(std::vector<E> sorted) {
        clear();
        size_ = sorted.size();
        for (std::size_t from = 0; from < sorted.size(); from += kChunk) {
            const std::size_t to = std::min(sorted.size(), from + kChunk);
            auto& chunk = chunks_.emplace_back();
            chunk.reserve(kChunk);
            chunk.insert(chunk.end(),
                         std::make_move_iterator(sorted.begin() + static_cast<std::ptrdiff_t>(from)),
                         std::make_move_iterator(sorted.begin() + static_cast<std::ptrdiff_t>(to)));
        }
    }
    std::size_t bytes() const {
        std::size_t n = chunks_.capacity() * sizeof(std::vector<E>);
        for (const auto& chunk : chunks_) n += chunk.capacity() * sizeof(E);
        return n;
    }

private:
    std::pair<std::size_t, std::size_t> lowerBound(const E& e) const {
        // The first chunk whose last entry is not below e.
        auto it = std::lower_bound(chunks_.begin(), chunks_.end(), e,
                                   [](const std::vector<E>& chunk, const E& v) { return chunk.back() < v; });
        if (it == chunks_.end()) return {chunks_.size(), 0};
        const auto at = std::lower_bound(it->begin(), it->end(), e);
        return {static_cast<std::size_t>(it - chunks_.begin()), static_cast<std::size_t>(at - it->begin())};
    }

    std::vector<std::vector<E>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace detail

// The keys of a store in one order. Read side for lists; valid as long as its store.
template <class K>
class KeyedOrder {
public:
    virtual ~KeyedOrder() = default;
    virtual std::size_t size() const = 0;
    virtual const K& at(std::size_t index) const = 0;
    virtual std::optional<std::size_t> indexOf(const K& key) const = 0;
    // Calls f(key) for `count` keys from `from` (fewer at the end).
    virtual void forRange(std::size_t from, std::size_t count,
                          const std::function<void(const K&)>& f) const = 0;
    // Bytes held by the order's entries (benchmarks).
    virtual std::size_t bytes() const = 0;
};

template <class K, class R>
class KeyedStore {
public:
    using Key = K;
    using Record = R;
    using Changes = KeyedChanges<K>;
    using Listener = std::function<void(const Changes&)>;

    KeyedStore() : hub_(std::make_shared<Hub>()) { hub_->store = this; }
    ~KeyedStore() { hub_->store = nullptr; }
    KeyedStore(const KeyedStore&) = delete;
    KeyedStore& operator=(const KeyedStore&) = delete;

    // ---- reading

    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    bool contains(const K& key) const { return slotOf(key) != kNone; }
    // The record, or null; valid until the next mutation of this store.
    const R* find(const K& key) const {
        const auto s = slotOf(key);
        return s == kNone ? nullptr : &slots_[s].record;
    }
    const R& at(const K& key) const {
        const R* r = find(key);
        if (!r) throw std::out_of_range("keyed store: no such key");
        return *r;
    }
    // The record's version: grows with every change of the key across the store (0 when absent).
    std::uint64_t version(const K& key) const {
        const auto s = slotOf(key);
        return s == kNone ? 0 : slots_[s].version;
    }
    // Calls f(key, record) for every record, in no particular order.
    template <class F>
    void forEach(F&& f) const {
        for (std::size_t i = 0; i < slots_.size(); ++i) f(slots_[i].key, slots_[i].record);
    }

    // ---- mutations (collected into this turn's change set)

    // Inserts the record or replaces the one held under the key (an update with `flags`).
    void upsert(K key, R record, ChangeFlags flags = kAllChanges) {
        const std::size_t hash = detail::hashValue(key);
        const auto s = slotOf(key, hash);
        if (s != kNone) {
            replace(s, std::move(record), flags);
            return;
        }
        touch(key, false, 0);
        const auto slot = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back(Slot{std::move(key), std::move(record), ++clock_});
        index_.insert(hash, slot);
        for (auto& order : orders_) order->inserted(slots_.back().key, slots_.back().record);
    }

    // Replaces the record under `key` with edit(record); false (and nothing changes) when the key is absent.
    template <class Edit>
    bool patch(const K& key, Edit&& edit, ChangeFlags flags) {
        const auto s = slotOf(key);
        if (s == kNone) return false;
        R next = std::forward<Edit>(edit)(std::as_const(slots_[s].record));
        replace(s, std::move(next), flags);
        return true;
    }

    bool erase(const K& key) {
        const std::size_t hash = detail::hashValue(key);
        const auto s = slotOf(key, hash);
        if (s == kNone) return false;
        touch(key, true, kAllChanges);
        for (auto& order : orders_) order->erased(slots_[s].key, slots_[s].record);
        index_.erase(hash, s);
        const auto last = static_cast<std::uint32_t>(slots_.size() - 1);
        if (s != last) {
            index_.retarget(detail::hashValue(slots_[last].key), last, s);
            slots_[s] = std::move(slots_[last]);
        }
        slots_.pop_back();
        return true;
    }

    // Upserts every (key, record) pair; a large range rebuilds the orders once instead of key by key.
    void insertRange(std::vector<std::pair<K, R>> items, ChangeFlags flags = kAllChanges) {
        const bool bulk = items.size() > 64 && items.size() * 4 > slots_.size();
        // The records' blocks never move; the index makes its room once for the range, with a quarter
        // more (probe runs stay short after the range, and the next live rows need no rehash).
        index_.reserve((slots_.size() + items.size()) * 5 / 4);
        if (!bulk) {
            for (auto& [key, record] : items) upsert(std::move(key), std::move(record), flags);
            return;
        }
        auto orders = std::move(orders_);  // detached while the records go in
        for (auto& [key, record] : items) upsert(std::move(key), std::move(record), flags);
        orders_ = std::move(orders);
        for (auto& order : orders_) order->rebuild(*this);
    }

    void clear() {
        if (slots_.empty() && !hub_->pendingReset) return;
        slots_.clear();
        index_.clear();
        pending_.clear();
        touched_.clear();
        hub_->pendingReset = true;
        ++revision_;
        for (auto& order : orders_) order->rebuild(*this);
        schedule();
    }

    // ---- orders

    // An order of the keys by sortKey(record) (then by key). Every change compares the record's sort key
    // before and after, whatever its flags, so the order never goes stale. Lives as long as the store.
    template <class F>
    const KeyedOrder<K>& makeOrder(F sortKey) {
        using S = std::decay_t<std::invoke_result_t<const F&, const R&>>;
        auto order = std::make_unique<SortedOrder<S, F>>(*this, std::move(sortKey));
        order->rebuild(*this);
        auto& ref = *order;
        orders_.push_back(std::move(order));
        return ref;
    }

    // ---- subscriptions

    // f(changes) once per turn with changes, until the subscription ends.
    [[nodiscard]] KeyedSubscription subscribe(Listener f) {
        auto entry = std::make_shared<Entry>(Entry{std::move(f), false});
        hub_->listeners.push_back(entry);
        std::weak_ptr<Hub> hub = hub_;
        std::weak_ptr<Entry> weak = entry;
        return KeyedSubscription([hub, weak] {
            auto e = weak.lock();
            if (!e) return;
            e->closed = true;
            if (auto h = hub.lock()) std::erase(h->listeners, e);
        });
    }
    // The same, ending with `owner` (a widget) or with a provider's build.
    void subscribe(QObject* owner, Listener f) { subscribe(std::move(f)).endWith(owner); }
    void subscribe(const Ref& ref, Listener f) { subscribe(std::move(f)).endWith(ref); }

    // One row: onChange(before, now) when project(record) changes by == (nullopt while the key is absent),
    // looked at only when the row's change flags meet `mask`.
    template <class Project, class OnChange>
    [[nodiscard]] KeyedSubscription select(const K& key, Project project, OnChange onChange,
                                           ChangeFlags mask = kAllChanges) {
        using P = std::decay_t<std::invoke_result_t<const Project&, const R&>>;
        std::optional<P> last;
        if (const R* r = find(key)) last = project(*r);
        auto row = std::make_shared<RowEntry>();
        row->mask = mask;
        row->check = [project = std::move(project), onChange = std::move(onChange),
                      last = std::move(last)](const R* record) mutable {
            std::optional<P> now;
            if (record) now = project(*record);
            if (now == last) return;
            std::optional<P> before = std::exchange(last, now);
            onChange(before, now);
        };
        hub_->rows[key].push_back(row);
        std::weak_ptr<Hub> hub = hub_;
        std::weak_ptr<RowEntry> weak = row;
        return KeyedSubscription([hub, weak, key] {
            auto r = weak.lock();
            if (!r) return;
            r->closed = true;
            auto h = hub.lock();
            if (!h) return;
            auto found = h->rows.find(key);
            if (found == h->rows.end()) return;
            std::erase(found->second, r);
            if (found->second.empty()) h->rows.erase(found);
        });
    }

    // Grows with every mutation (tests whether anything changed since a moment).
    std::uint64_t revision() const { return revision_; }

    // Delivers this turn's change set now (tests, benchmarks; normally a microtask does).
    void flush() { deliver(); }
    bool hasPendingChanges() const { return hub_->scheduled; }

    // Heap bytes held for the keys beyond the records themselves (benchmarks): slots' key and version,
    // the index, spare capacity.
    std::size_t overheadBytes() const { return slots_.bytes() - slots_.size() * sizeof(R) + index_.bytes(); }

private:
    static constexpr std::uint32_t kNone = detail::KeyedSlotIndex::kEmpty;

    struct Slot {
        K key;
        R record;
        std::uint64_t version;
    };
    struct Entry {
        Listener fn;
        bool closed;
    };
    struct RowEntry {
        std::function<void(const R*)> check;
        ChangeFlags mask = kAllChanges;
        bool closed = false;
    };
    struct Hub {
        KeyedStore* store = nullptr;
        std::vector<std::shared_ptr<Entry>> listeners;
        std::unordered_map<K, std::vector<std::shared_ptr<RowEntry>>> rows;
        bool scheduled = false;
        bool pendingReset = false;
    };
    struct Touch {
        bool before;  // held at the start of the turn
        bool moved;
        ChangeFlags flags;
    };

    class OrderBase : public KeyedOrder<K> {
    public:
        virtual void inserted(const K& key, const R& record) = 0;
        virtual void erased(const K& key, const R& record) = 0;
        // true when the key moved.
        virtual bool replaced(const K& key, const R& before, const R& after) = 0;
        virtual void rebuild(const KeyedStore& store) = 0;
    };

    template <class S, class F>
    class SortedOrder final : public OrderBase {
        using E = std::pair<S, K>;

    public:
        SortedOrder(const KeyedStore& store, F sortKey) : store_(store), sortKey_(std::move(sortKey)) {}

        std::size_t size() const override { return seq_.size(); }
        const K& at(std::size_t index) const override { return seq_.at(index).second; }
        std::optional<std::size_t> indexOf(const K& key) const override {
            const R* r = store_.find(key);
            if (!r) return std::nullopt;
            return seq_.indexOf(E{sortKey_(*r), key});
        }
        void forRange(std::size_t from, std::size_t count,
                      const std::function<void(const K&)>& f) const override {
            seq_.forRange(from, count, [&](const E& e) { f(e.second); });
        }
        std::size_t bytes() const override { return seq_.bytes(); }

        void inserted(const K& key, const R& record) override { seq_.insert(E{sortKey_(record), key}); }
        void erased(const K& key, const R& record) override { seq_.erase(E{sortKey_(record), key}); }
        bool replaced(const K& key, const R& before, const R& after) override {
            S was = sortKey_(before);
            S now = sortKey_(after);
            if (was == now) return false;
            seq_.erase(E{std::move(was), key});
            seq_.insert(E{std::move(now), key});
            return true;
        }
        void rebuild(const KeyedStore& store) override {
            std::vector<E> all;
            all.reserve(store.size());
            store.forEach([&](const K& key, const R& record) { all.emplace_back(sortKey_(record), key); });
            std::sort(all.begin(), all.end());
            seq_.assign(std::move(all));
        }

    private:
        const KeyedStore& store_;
        F sortKey_;
        detail::ChunkedSequence<E> seq_;
    };

    std::uint32_t slotOf(const K& key) const { return slotOf(key, detail::hashValue(key)); }
    std::uint32_t slotOf(const K& key, std::size_t hash) const {
        return index_.find(hash, [&](std::uint32_t s) { return slots_[s].key == key; });
    }

    void replace(std::uint32_t s, R next, ChangeFlags flags) {
        Slot& slot = slots_[s];
        bool moved = false;
        for (auto& order : orders_) moved = order->replaced(slot.key, slot.record, next) || moved;
        slot.record = std::move(next);
        slot.version = ++clock_;
        touch(slot.key, true, flags, moved);
    }

    void touch(const K& key, bool heldNow, ChangeFlags flags, bool moved = false) {
        auto [it, fresh] = pending_.try_emplace(key, Touch{heldNow, false, 0});
        if (fresh) touched_.push_back(key);
        it->second.flags |= flags;
        it->second.moved = it->second.moved || moved;
        ++revision_;
        schedule();
    }

    void schedule() {
        if (hub_->scheduled) return;
        hub_->scheduled = true;
        std::weak_ptr<Hub> hub = hub_;
        scheduleMicrotask([hub] {
            if (auto h = hub.lock(); h && h->store) h->store->deliver();
        });
    }

    void deliver() {
        if (!hub_->scheduled) return;
        hub_->scheduled = false;
        Changes changes;
        changes.reset = std::exchange(hub_->pendingReset, false);
        auto pending = std::move(pending_);
        auto touched = std::move(touched_);
        pending_.clear();
        touched_.clear();
        for (const K& key : touched) {
            const Touch& t = pending.at(key);
            const bool now = contains(key);
            if (!t.before && now) {
                changes.inserted.push_back(key);
            } else if (t.before && !now) {
                changes.removed.push_back(key);
            } else if (t.before && now) {
                if (t.flags) changes.updated.emplace_back(key, t.flags);
                if (t.moved) changes.moved.push_back(key);
            }
        }
        if (changes.empty()) return;
        const auto hub = hub_;  // outlives the store when a listener destroys it
        const auto listeners = hub->listeners;
        for (const auto& entry : listeners) {
            if (entry->closed) continue;
            entry->fn(changes);
        }
        if (hub->rows.empty()) return;
        auto visit = [&](const K& key, ChangeFlags flags) {
            if (!hub->store) return;
            auto found = hub->rows.find(key);
            if (found == hub->rows.end()) return;
            const auto rows = found->second;
            for (const auto& row : rows) {
                if (row->closed || !(row->mask & flags)) continue;
                if (!hub->store) return;
                row->check(hub->store->find(key));
            }
        };
        if (changes.reset) {
            // Every row may have gone; each looks at its key again.
            std::vector<K> keys;
            for (const auto& [key, rows] : hub->rows) keys.push_back(key);
            for (const K& key : keys) visit(key, kAllChanges);
            return;
        }
        for (const K& key : changes.inserted) visit(key, kAllChanges);
        for (const K& key : changes.removed) visit(key, kAllChanges);
        for (const auto& [key, flags] : changes.updated) visit(key, flags);
    }

    detail::SlotBlocks<Slot> slots_;
    detail::KeyedSlotIndex index_;
    std::vector<std::unique_ptr<OrderBase>> orders_;
    std::unordered_map<K, Touch> pending_;
    std::vector<K> touched_;
    std::uint64_t clock_ = 0;
    std::uint64_t revision_ = 0;
    std::shared_ptr<Hub> hub_;
};

// A range of an order around an anchor key: `before` keys above it, the anchor, `after` keys below.
// Re-computed when its store's changes touch it or the anchor moves; told listeners get only the keys that
// entered or left the range and the keys inside it that were updated. Costs nothing for changes outside.
template <class K, class R>
class KeyedWindow {
public:
    struct Changes {
        std::vector<K> entered;
        std::vector<K> left;
        std::vector<std::pair<K, ChangeFlags>> updated;  // inside the range before and after
        bool empty() const { return entered.empty() && left.empty() && updated.empty(); }
    };
    using Listener = std::function<void(const Changes&)>;

    KeyedWindow(KeyedStore<K, R>& store, const KeyedOrder<K>& order, std::size_t before, std::size_t after)
        : store_(store), order_(order), before_(before), after_(after) {
        storeSub_ = store.subscribe([this](const KeyedChanges<K>& c) { onStore(c); });
        update({});
    }
    KeyedWindow(const KeyedWindow&) = delete;
    KeyedWindow& operator=(const KeyedWindow&) = delete;

    const std::vector<K>& keys() const { return keys_; }
    // The index in the order of keys().front().
    std::size_t firstIndex() const { return first_; }
    const std::optional<K>& anchor() const { return anchor_; }

    // Puts the anchor on `key` (or, when absent, on the first key); listeners hear of the difference.
    void setAnchor(const K& key) {
        anchor_ = key;
        anchorIndex_ = order_.indexOf(key).value_or(0);
        update({});
    }
    // Moves the anchor `steps` keys along the order (clamped at both ends).
    void moveBy(std::ptrdiff_t steps) {
        if (order_.size() == 0) return;
        locateAnchor();
        const auto last = static_cast<std::ptrdiff_t>(order_.size()) - 1;
        const auto to =
            std::clamp(static_cast<std::ptrdiff_t>(anchorIndex_) + steps, std::ptrdiff_t{0}, last);
        anchorIndex_ = static_cast<std::size_t>(to);
        anchor_ = order_.at(anchorIndex_);
        update({});
    }

    [[nodiscard]] KeyedSubscription subscribe(Listener f) {
        auto entry = std::make_shared<Entry>(Entry{std::move(f), false});
        listeners_->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> list = listeners_;
        std::weak_ptr<Entry> weak = entry;
        return KeyedSubscription([list, weak] {
            auto e = weak.lock();
            if (!e) return;
            e->closed = true;
            if (auto l = list.lock()) std::erase(*l, e);
        });
    }

private:
    struct Entry {
        Listener fn;
        bool closed;
    };

    void onStore(const KeyedChanges<K>& c) {
        std::vector<std::pair<K, ChangeFlags>> updated;
        for (const auto& [key, flags] : c.updated)
            if (inside_.count(key)) updated.emplace_back(key, flags);
        const bool shape = c.reset || !c.inserted.empty() || !c.removed.empty() || !c.moved.empty();
        if (!shape) {
            if (!updated.empty()) tell(Changes{{}, {}, std::move(updated)});
            return;
        }
        update(std::move(updated));
    }

    // Finds the anchor's index again (keys above it may have come or gone); a removed anchor gives its
    // place to the key now there.
    void locateAnchor() {
        if (order_.size() == 0) {
            anchorIndex_ = 0;
            anchor_.reset();
            return;
        }
        if (anchor_) {
            if (anchorIndex_ < order_.size() && order_.at(anchorIndex_) == *anchor_) return;
            if (auto at = order_.indexOf(*anchor_)) {
                anchorIndex_ = *at;
                return;
            }
        }
        anchorIndex_ = std::min(anchorIndex_, order_.size() - 1);
        anchor_ = order_.at(anchorIndex_);
    }

    void recompute() {
        locateAnchor();
        keys_.clear();
        if (order_.size() == 0) {
            first_ = 0;
            return;
        }
        first_ = anchorIndex_ > before_ ? anchorIndex_ - before_ : 0;
        order_.forRange(first_, anchorIndex_ - first_ + after_ + 1,
                        [&](const K& key) { keys_.push_back(key); });
    }

    void update(std::vector<std::pair<K, ChangeFlags>> updated) {
        // With the store unchanged since the last look, both ranges are runs of the same order: what entered
        // and what left follow from the indices alone.
        const bool sameOrder = revision_ == store_.revision();
        std::swap(previous_, keys_);
        const std::size_t oldFirst = first_;
        recompute();
        revision_ = store_.revision();
        Changes changes;
        changes.updated = std::move(updated);
        if (sameOrder) {
            const std::size_t oldEnd = oldFirst + previous_.size();
            const std::size_t newEnd = first_ + keys_.size();
            for (std::size_t i = first_; i < newEnd; ++i) {
                if (i >= oldFirst && i < oldEnd) continue;
                changes.entered.push_back(keys_[i - first_]);
                inside_.insert(keys_[i - first_]);
            }
            for (std::size_t i = oldFirst; i < oldEnd; ++i) {
                if (i >= first_ && i < newEnd) continue;
                changes.left.push_back(previous_[i - oldFirst]);
                inside_.erase(previous_[i - oldFirst]);
            }
            std::erase_if(changes.updated, [&](const auto& u) { return !inside_.count(u.first); });
            if (!changes.empty()) tell(changes);
            return;
        }
        std::unordered_set<K> now(keys_.begin(), keys_.end());
        for (const K& key : keys_)
            if (!inside_.count(key)) changes.entered.push_back(key);
        for (const K& key : inside_)
            if (!now.count(key)) changes.left.push_back(key);
        std::erase_if(changes.updated, [&](const auto& u) { return !now.count(u.first); });
        inside_ = std::move(now);
        if (!changes.empty()) tell(changes);
    }

    void tell(const Changes& changes) {
        const auto list = listeners_;
        const auto snapshot = *list;
        for (const auto& entry : snapshot) {
            if (entry->closed) continue;
            entry->fn(changes);
        }
    }

    KeyedStore<K, R>& store_;
    const KeyedOrder<K>& order_;
    std::size_t before_;
    std::size_t after_;
    std::optional<K> anchor_;
    std::size_t anchorIndex_ = 0;
    std::size_t first_ = 0;
    std::vector<K> keys_;
    std::vector<K> previous_;
    std::uint64_t revision_ = ~std::uint64_t{0};
    std::unordered_set<K> inside_;
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> listeners_ =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
    KeyedSubscription storeSub_;
};

}  // namespace talemo::state
