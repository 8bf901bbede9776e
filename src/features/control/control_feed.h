#pragma once

// The live feed of one control channel: its lines in a keyed store (by line id), ordered by time key and
// then by arrival. The console's list follows the store's change sets; `lines()` gives the feed in order
// for the feed model (feed_items.h).

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/state/keyed_store.h"
#include "features/control/feed_merge.h"

namespace talemo::control {

// One line of a feed with its place: the time key and the arrival number (ties of the key keep arrival
// order). The line itself is shared with the console's rows that show it.
struct ControlFeedEntry {
    std::shared_ptr<const contracts::ControlFeedLine> line;
    FeedTimeKey timeKey;
    std::uint64_t arrival = 0;
};

class ControlFeed {
public:
    using Store = state::KeyedStore<QString, ControlFeedEntry>;

    ControlFeed();
    ControlFeed(const ControlFeed&) = delete;
    ControlFeed& operator=(const ControlFeed&) = delete;

    // The store, for change-set subscriptions; keys are line ids.
    const Store& store() const { return store_; }
    Store& store() { return store_; }
    // Line ids in feed order (time key, then arrival).
    const state::KeyedOrder<QString>& order() const { return *order_; }

    std::size_t size() const { return store_.size(); }
    bool contains(const QString& lineId) const { return store_.contains(lineId); }
    // The line at a place of the order.
    const contracts::ControlFeedLine& at(std::size_t index) const;
    // The whole feed, oldest first.
    std::vector<contracts::ControlFeedLine> lines() const;
    // The same lines as the feed holds them (shared, not copied).
    std::vector<std::shared_ptr<const contracts::ControlFeedLine>> sharedLines() const;

    // A live line: ignored when its id is held; otherwise placed after the lines of equal or earlier time,
    // the oldest dropped beyond controlFeedCap(). False when nothing changed (a repeat, or a line older
    // than a full feed).
    bool append(const contracts::ControlFeedLine& line);
    // Replaces the feed with `lines` (already in order), keeping the entries of unchanged lines.
    void replace(const std::vector<contracts::ControlFeedLine>& lines);
    void clear();

private:
    Store store_;
    const state::KeyedOrder<QString>* order_ = nullptr;
    std::uint64_t arrivals_ = 0;
};

}  // namespace talemo::control
