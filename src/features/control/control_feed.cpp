#include "features/control/control_feed.h"

#include <QSet>
#include <tuple>
#include <unordered_set>

#include "features/control/feed_merge.h"

namespace talemo::control {

namespace {

// Kinds, directions and author words repeat on almost every line: each line shares one copy of each instead
// of holding its own (a short text the table already knows is replaced by the table's).
void share(QString& text) {
    static thread_local QSet<QString> known;
    if (text.isEmpty() || text.size() > 24) return;
    const auto found = known.constFind(text);
    if (found != known.constEnd()) {
        text = *found;
    } else if (known.size() < 512) {
        known.insert(text);
    }
}

std::shared_ptr<const contracts::ControlFeedLine> shared(contracts::ControlFeedLine line) {
    share(line.kind);
    share(line.dir);
    share(line.author.kind);
    share(line.author.name);
    if (line.author.id) share(*line.author.id);
    if (line.mark) share(*line.mark);
    return std::make_shared<const contracts::ControlFeedLine>(std::move(line));
}

}  // namespace

ControlFeed::ControlFeed() {
    order_ =
        &store_.makeOrder([](const ControlFeedEntry& e) { return std::make_tuple(e.timeKey, e.arrival); });
}

const contracts::ControlFeedLine& ControlFeed::at(std::size_t index) const {
    return *store_.at(order_->at(index)).line;
}

std::vector<contracts::ControlFeedLine> ControlFeed::lines() const {
    std::vector<contracts::ControlFeedLine> out;
    out.reserve(store_.size());
    order_->forRange(0, order_->size(), [&](const QString& key) { out.push_back(*store_.at(key).line); });
    return out;
}

std::vector<std::shared_ptr<const contracts::ControlFeedLine>> ControlFeed::sharedLines() const {
    std::vector<std::shared_ptr<const contracts::ControlFeedLine>> out;
    out.reserve(store_.size());
    order_->forRange(0, order_->size(), [&](const QString& key) { out.push_back(store_.at(key).line); });
    return out;
}

bool ControlFeed::append(const contracts::ControlFeedLine& line) {
    if (store_.contains(line.id)) return false;
    ControlFeedEntry entry{shared(line), feedTimeKeyOf(line.at), ++arrivals_};
    const std::size_t cap = controlFeedCap();
    if (store_.size() >= cap) {
        // A line older than every line of a full feed would be dropped at once.
        const ControlFeedEntry& oldest = store_.at(order_->at(0));
        if (std::tie(entry.timeKey, entry.arrival) < std::tie(oldest.timeKey, oldest.arrival)) return false;
    }
    store_.upsert(line.id, std::move(entry));
    while (store_.size() > cap) {
        const QString first = order_->at(0);
        store_.erase(first);
    }
    return true;
}

void ControlFeed::replace(const std::vector<contracts::ControlFeedLine>& lines) {
    std::unordered_set<QString> keep;
    keep.reserve(lines.size());
    for (const auto& l : lines) keep.insert(l.id);
    std::vector<QString> gone;
    store_.forEach([&](const QString& key, const ControlFeedEntry&) {
        if (!keep.contains(key)) gone.push_back(key);
    });
    for (const QString& key : gone) store_.erase(key);
    std::vector<std::pair<QString, ControlFeedEntry>> items;
    items.reserve(lines.size());
    for (const auto& l : lines) {
        const ControlFeedEntry* held = store_.find(l.id);
        if (held && *held->line == l) {
            // The same line at its place: the arrival number follows the new order.
            ControlFeedEntry e = *held;
            e.arrival = ++arrivals_;
            items.emplace_back(l.id, std::move(e));
            continue;
        }
        items.emplace_back(l.id, ControlFeedEntry{shared(l), feedTimeKeyOf(l.at), ++arrivals_});
    }
    store_.insertRange(std::move(items));
}

void ControlFeed::clear() {
    store_.clear();
}

}  // namespace talemo::control
