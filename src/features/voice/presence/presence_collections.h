#pragma once

// The immutable collections of the voice presence: a map from ids to values and a set of ids, both in
// insertion order and shared between copies. A change makes a new collection and leaves the old one as it
// was, so a published state never changes under its readers; `sameAs` tells whether two collections are the
// very same object, which is how the presence store decides that nothing changed.

#include <QHash>
#include <QString>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace talemo::voice {

template <class V>
class IdMap {
public:
    using Entry = std::pair<QString, V>;

    // A map being built from another: entries are appended, replaced and removed in place, then frozen into
    // an IdMap. Nothing is copied until the first change; a builder that changed nothing freezes into the
    // very map it started from.
    class Builder {
    public:
        Builder() = default;
        explicit Builder(const IdMap& from) : base_(from) {}
        const V* find(const QString& key) const {
            if (!owned_) return base_.find(key);
            const auto it = index_.constFind(key);
            return it == index_.cend() ? nullptr : &entries_[static_cast<std::size_t>(*it)].second;
        }
        bool contains(const QString& key) const { return find(key) != nullptr; }
        void set(const QString& key, V value) {
            own();
            const auto it = index_.constFind(key);
            if (it != index_.cend()) {
                entries_[static_cast<std::size_t>(*it)].second = std::move(value);
                return;
            }
            index_.insert(key, static_cast<qsizetype>(entries_.size()));
            entries_.emplace_back(key, std::move(value));
        }
        // The entry is only marked gone here: the entries close ranks once, when the map is frozen, so that
        // many removals from a large map cost one pass instead of one each.
        bool remove(const QString& key) {
            if (!contains(key)) return false;
            own();
            const auto at = static_cast<std::size_t>(index_.take(key));
            if (gone_.size() < entries_.size()) gone_.resize(entries_.size(), false);
            gone_[at] = true;
            ++goneCount_;
            return true;
        }
        IdMap freeze() && {
            if (!owned_) return base_;
            if (goneCount_ > 0) {
                std::vector<Entry> kept;
                kept.reserve(entries_.size() - goneCount_);
                for (std::size_t i = 0; i < entries_.size(); ++i)
                    if (i >= gone_.size() || !gone_[i]) kept.push_back(std::move(entries_[i]));
                entries_ = std::move(kept);
                index_.clear();
                index_.reserve(static_cast<qsizetype>(entries_.size()));
                for (std::size_t i = 0; i < entries_.size(); ++i)
                    index_.insert(entries_[i].first, static_cast<qsizetype>(i));
            }
            IdMap out;
            if (!entries_.empty())
                out.impl_ = std::make_shared<const Impl>(Impl{std::move(entries_), std::move(index_)});
            return out;
        }

    private:
        void own() {
            if (owned_) return;
            owned_ = true;
            if (base_.impl_) {
                entries_ = base_.impl_->entries;
                index_ = base_.impl_->index;
            }
        }
        IdMap base_;
        bool owned_ = false;
        std::vector<Entry> entries_;
        QHash<QString, qsizetype> index_;
        std::vector<bool> gone_;
        std::size_t goneCount_ = 0;
    };

    IdMap() = default;

    std::size_t size() const { return impl_ ? impl_->entries.size() : 0; }
    bool empty() const { return size() == 0; }
    auto begin() const { return impl_ ? impl_->entries.cbegin() : emptyEntries().cbegin(); }
    auto end() const { return impl_ ? impl_->entries.cend() : emptyEntries().cend(); }
    const V* find(const QString& key) const {
        if (!impl_) return nullptr;
        const auto it = impl_->index.constFind(key);
        return it == impl_->index.cend() ? nullptr : &impl_->entries[static_cast<std::size_t>(*it)].second;
    }
    bool contains(const QString& key) const { return find(key) != nullptr; }

    // A new map with the key set to the value (in its place, or appended).
    IdMap with(const QString& key, V value) const {
        if (impl_) {
            const auto it = impl_->index.constFind(key);
            if (it != impl_->index.cend()) {
                // The keys stay: the index is shared with this map.
                auto entries = impl_->entries;
                entries[static_cast<std::size_t>(*it)].second = std::move(value);
                IdMap out;
                out.impl_ = std::make_shared<const Impl>(Impl{std::move(entries), impl_->index});
                return out;
            }
        }
        Builder b(*this);
        b.set(key, std::move(value));
        return std::move(b).freeze();
    }
    // This map itself when the key is absent.
    IdMap without(const QString& key) const {
        if (!contains(key)) return *this;
        Builder b(*this);
        b.remove(key);
        return std::move(b).freeze();
    }

    bool sameAs(const IdMap& other) const { return impl_ == other.impl_; }

private:
    struct Impl {
        std::vector<Entry> entries;
        QHash<QString, qsizetype> index;
    };
    static const std::vector<Entry>& emptyEntries() {
        static const std::vector<Entry> none;
        return none;
    }
    std::shared_ptr<const Impl> impl_;
};

// A set of ids in insertion order.
class IdSet {
public:
    IdSet() = default;
    IdSet(std::initializer_list<QString> ids) {
        for (const auto& id : ids) *this = with(id);
    }

    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    bool contains(const QString& id) const { return map_.contains(id); }
    std::vector<QString> ids() const {
        std::vector<QString> out;
        out.reserve(size());
        for (const auto& [id, unused] : map_) out.push_back(id);
        return out;
    }
    // This set itself when nothing changes.
    IdSet with(const QString& id) const {
        if (contains(id)) return *this;
        IdSet out;
        out.map_ = map_.with(id, true);
        return out;
    }
    IdSet without(const QString& id) const {
        if (!contains(id)) return *this;
        IdSet out;
        out.map_ = map_.without(id);
        return out;
    }
    bool sameAs(const IdSet& other) const { return map_.sameAs(other.map_); }
    // Same members, order ignored.
    bool operator==(const IdSet& other) const {
        if (sameAs(other)) return true;
        if (size() != other.size()) return false;
        for (const auto& [id, unused] : map_)
            if (!other.contains(id)) return false;
        return true;
    }

private:
    IdMap<bool> map_;
};

}  // namespace talemo::voice
