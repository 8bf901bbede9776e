#pragma once

// The console's feed list source, shared by the console's files: its rows by key, in a deque.

#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "features/control/console/tree_rows.h"
#include "features/control/feed_items.h"
#include "features/control/screens/control_screen.h"
#include "features/control/screens/feed_rows.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::control {

// The rows sit in a deque with a running sequence number each: lines that arrive at the newest end and the
// oldest ones trimmed from the other end move no other row, and the index of a key is its number less the
// first row's.
class ControlConsole::Source final : public ui::VirtualListSource {
public:
    struct Row {
        QString key;
        // A hash of what the row shows (consoleRowSignature): a row whose hash stays is not made again.
        std::size_t signature = 0;
        FeedItem item;
    };
    std::deque<Row> rows;
    std::unordered_map<QString, std::int64_t> index;
    std::int64_t front = 0;
    FeedRowContext context;

    std::size_t count() const override { return rows.size(); }
    QString keyAt(std::size_t i) const override { return rows.at(i).key; }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        const auto found = index.find(key);
        if (found == index.end()) return std::nullopt;
        return static_cast<std::size_t>(found->second - front);
    }
    const std::map<QString, FeedOpen>* open = nullptr;
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const auto i = indexOf(key);
        if (!i) return nullptr;
        if (auto tree = consoleTreeRow(rows[*i].item, open, context)) return tree;
        return makeFeedRow(rows[*i].item, context);
    }
    int estimatedHeightAt(std::size_t i) const override { return feedRowEstimate(rows[i].item); }
    // A row that a selection covers whole copies its text without being made (rows off screen).
    QString selectionTextAt(std::size_t i) override {
        if (auto tree = consoleTreeRow(rows[i].item, open, context)) return tree->selectionText();
        return feedRowCopyText(rows[i].item, context);
    }

    const FeedItem& itemAt(std::size_t i) const { return rows[i].item; }
    void pushBack(Row row) {
        index.emplace(row.key, front + static_cast<std::int64_t>(rows.size()));
        rows.push_back(std::move(row));
    }
    void popFront() {
        index.erase(rows.front().key);
        rows.pop_front();
        ++front;
    }
    void assign(std::vector<Row> all) {
        rows.clear();
        index.clear();
        front = 0;
        index.reserve(all.size());
        for (Row& row : all) pushBack(std::move(row));
    }
};

}  // namespace talemo::control
