#pragma once

// The display order of direct chats: system peers first, then the own notes-to-self chats, then pins, unread
// chats, freshness (last message or a message still queued), the peer's user name and the list position.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/social.gen.h"
#include "core/json/list.h"

namespace talemo::friends {

// Milliseconds since the epoch of an ISO-8601 text; none, or a text that does not parse, is 0.
std::int64_t millisOf(const std::optional<QString>& text);

using UnreadTest = std::function<bool(const QString& conversationId)>;
// The creation time of the newest queued message of a conversation, or none.
using PendingLookup = std::function<std::optional<QString>(const QString& conversationId)>;

// A view of the chats in display order: the chats as given and the order of their indices, so a new order
// costs a vector of indices and not a copy of every record.
class OrderedDms {
public:
    OrderedDms() = default;
    OrderedDms(json::List<contracts::DmPayload> chats,
               std::shared_ptr<const std::vector<std::uint32_t>> order)
        : chats_(std::move(chats)), order_(std::move(order)) {}

    std::size_t size() const { return order_ ? order_->size() : 0; }
    bool empty() const { return size() == 0; }
    const contracts::DmPayload& operator[](std::size_t i) const { return chats_[(*order_)[i]]; }
    json::List<contracts::DmPayload> toList() const;
    QStringList ids() const;

    // The same list of chats in the same order (a new list counts as a change).
    bool operator==(const OrderedDms& other) const;

private:
    json::List<contracts::DmPayload> chats_;
    std::shared_ptr<const std::vector<std::uint32_t>> order_;
};

// Keeps the last order and the sort keys of its rows. A new list in which only a few rows changed costs a
// look at the changed rows: a row whose key still falls between its neighbours keeps its place, a row whose
// key moved is taken out and put back by binary search; only larger changes sort everything again.
class DmOrderer {
public:
    // Which chats of the list take part (all when none).
    using Include = bool (*)(const contracts::DmPayload&);

    // `context` names the answers of `unread` and `pending` and the own id: while it stays the same, a row
    // whose record is the one of the last list keeps its key without asking them again.
    OrderedDms order(const json::List<contracts::DmPayload>& chats, const UnreadTest& unread,
                     const PendingLookup& pending, const std::optional<QString>& selfId,
                     Include include = nullptr, const std::optional<QString>& context = std::nullopt,
                     const std::vector<std::size_t>* patchedRows = nullptr,
                     const void* patchedFrom = nullptr);

    // How many times the whole list was sorted (for tests and the benchmark).
    int fullSorts() const { return fullSorts_; }
    // How many times the whole list was walked to find what changed.
    int walks() const { return walks_; }

private:
    struct Key {
        bool system = false;
        bool self = false;
        std::optional<std::int64_t> pin;
        bool unread = false;
        std::int64_t freshness = 0;
        QString name;
        bool operator==(const Key&) const = default;
    };
    struct Row {
        const contracts::DmPayload* address = nullptr;  // where the record sat in the last list
        bool included = false;
        std::optional<QString> lastMessageAt;
        std::int64_t lastMillis = 0;
        QString username;
        Key key;
    };
    bool before(std::uint32_t a, std::uint32_t b) const;
    // Brings one row's key up to date; true when it changed.
    bool refresh(std::uint32_t index, const contracts::DmPayload& dm, bool fresh, const UnreadTest& unread,
                 const PendingLookup& pending, const std::optional<QString>& selfId, Include include);
    void place(const std::vector<std::uint32_t>& changed, bool whole);
    void fillRow(Row& row, const contracts::DmPayload& dm, bool fresh);
    void sortAll();

    json::List<contracts::DmPayload> chats_;
    std::vector<Row> rows_;
    std::vector<std::uint32_t> order_;
    std::shared_ptr<const std::vector<std::uint32_t>> published_;
    std::optional<QString> context_;
    int fullSorts_ = 0;
    int walks_ = 0;
};

// The chats in display order (a new list of the same records).
json::List<contracts::DmPayload> orderDms(const json::List<contracts::DmPayload>& chats,
                                          const UnreadTest& unread, const PendingLookup& pending,
                                          const std::optional<QString>& selfId = std::nullopt);

// The pin order after a drag of the shown pins from `oldIndex` to `newIndex`; pins not shown follow.
QStringList pinsAfterDrag(const QStringList& shownPins, int oldIndex, int newIndex,
                          const QStringList& allPins);

}  // namespace talemo::friends
