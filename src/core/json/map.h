#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/json/hashing.h"

namespace talemo::json {

namespace detail {

// The sorted-by-key order of `keys` (indexes into it), after duplicate keys are folded: a duplicate keeps
// the place of its first occurrence and takes the value of its last. `valueFrom[i]` is the index whose
// value entry i takes, left empty when no key repeats (every entry keeps its own value); `keys` is
// compacted to the kept entries.
struct MapIndex {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> valueFrom;
};
MapIndex buildMapIndex(std::vector<QString>& keys);

}  // namespace detail

// An immutable map from texts to values, shared between copies like List. Entries keep the order in which
// they were given (the order of the JSON object they were read from); equality and hash do not depend on
// that order. Lookups are logarithmic.
template <class T>
class Map {
public:
    using Entry = std::pair<QString, T>;

    class const_iterator {
    public:
        using value_type = std::pair<const QString&, const T&>;
        const_iterator(const Map* map, std::size_t i) : map_(map), i_(i) {}
        value_type operator*() const { return {map_->keyAt(i_), map_->valueAt(i_)}; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        const Map* map_;
        std::size_t i_;
    };

    Map() = default;
    Map(std::vector<Entry> entries) {
        if (entries.empty()) return;
        auto storage = std::make_shared<Storage>();
        if (entries.size() > 1) {
            std::vector<QString> keys;
            keys.reserve(entries.size());
            for (const Entry& e : entries) keys.push_back(e.first);
            detail::MapIndex index = detail::buildMapIndex(keys);
            if (!index.valueFrom.empty()) {
                // A key given twice: the kept keys, each with the value of its last occurrence.
                std::vector<Entry> kept;
                kept.reserve(keys.size());
                for (std::size_t k = 0; k < keys.size(); ++k)
                    kept.emplace_back(std::move(keys[k]), std::move(entries[index.valueFrom[k]].second));
                entries = std::move(kept);
            }
            storage->order = std::move(index.order);
        }
        // The entries are kept as given: no copy of them is made.
        storage->entries = std::move(entries);
        storage->data = storage->entries.data();
        storage->count = storage->entries.size();
        storage_ = std::move(storage);
    }
    Map(std::initializer_list<Entry> entries) : Map(std::vector<Entry>(entries)) {}
    // A map of one entry, made in one allocation.
    explicit Map(QString key, T value) {
        auto storage = std::make_shared<SingleStorage>(std::move(key), std::move(value));
        storage->data = &storage->single;
        storage->count = 1;
        storage_ = std::move(storage);
    }

    std::size_t size() const { return storage_ ? storage_->count : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // Entries in their given order.
    const QString& keyAt(std::size_t i) const { return storage_->data[i].first; }
    const T& valueAt(std::size_t i) const { return storage_->data[i].second; }

    bool contains(QStringView key) const { return find(key) != nullptr; }
    // The value under `key`, or null.
    const T* find(QStringView key) const {
        if (!storage_) return nullptr;
        const Entry* all = storage_->data;
        if (storage_->order.empty()) return QStringView(all[0].first) == key ? &all[0].second : nullptr;
        const auto& order = storage_->order;
        const auto it = std::lower_bound(
            order.begin(), order.end(), key,
            [&all](std::uint32_t i, QStringView k) { return QStringView(all[i].first) < k; });
        if (it == order.end() || QStringView(all[*it].first) != key) return nullptr;
        return &all[*it].second;
    }
    std::optional<T> value(QStringView key) const {
        const T* found = find(key);
        return found ? std::optional<T>(*found) : std::nullopt;
    }
    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        out.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) out.emplace_back(keyAt(i), valueAt(i));
        return out;
    }

    // A new map with `key` set to `item` (in place of an old value, or added at the end); this one is
    // unchanged.
    Map with(const QString& key, T item) const {
        std::vector<Entry> copy = entries();
        copy.emplace_back(key, std::move(item));
        return Map(std::move(copy));
    }
    Map without(QStringView key) const {
        std::vector<Entry> copy;
        for (std::size_t i = 0; i < size(); ++i) {
            if (keyAt(i) != key) copy.emplace_back(keyAt(i), valueAt(i));
        }
        return Map(std::move(copy));
    }

    // Same keys with equal values, whatever the order of the entries.
    bool operator==(const Map& other) const {
        if (storage_ == other.storage_) return true;
        if (size() != other.size()) return false;
        for (std::size_t n = 0; n < size(); ++n) {
            const std::size_t a = orderAt(n);
            const std::size_t b = other.orderAt(n);
            if (keyAt(a) != other.keyAt(b) || !(valueAt(a) == other.valueAt(b))) return false;
        }
        return true;
    }

    std::size_t hash() const {
        std::size_t h = 0x3a9;
        for (std::size_t n = 0; n < size(); ++n) {
            const std::size_t i = orderAt(n);
            h = hashCombine(hashCombine(h, hashOf(keyAt(i))), hashOf(valueAt(i)));
        }
        return h;
    }

private:
    struct Storage {
        std::vector<Entry> entries;
        // The entries' indexes in the order of their keys; empty for a single entry.
        std::vector<std::uint32_t> order;
        // The entries where they are kept: `entries`, or the one entry of a SingleStorage.
        const Entry* data = nullptr;
        std::size_t count = 0;
    };
    // The storage of a map made of one entry, kept with it.
    struct SingleStorage : Storage {
        SingleStorage(QString key, T value) : single(std::move(key), std::move(value)) {}
        Entry single;
    };
    // The index of the entry whose key is the n-th in order.
    std::size_t orderAt(std::size_t n) const { return storage_->order.empty() ? n : storage_->order[n]; }
    std::shared_ptr<const Storage> storage_;
};

}  // namespace talemo::json
