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

// The chats in display order, as a value: the chats of one moment, copied out of the keyed list.
class OrderedDms {
public:
    OrderedDms() = default;
    explicit OrderedDms(std::vector<contracts::DmPayload> chats)
        : chats_(std::make_shared<const std::vector<contracts::DmPayload>>(std::move(chats))) {}

    std::size_t size() const { return chats_ ? chats_->size() : 0; }
    bool empty() const { return size() == 0; }
    const contracts::DmPayload& operator[](std::size_t i) const { return (*chats_)[i]; }
    const std::vector<contracts::DmPayload>& chats() const;
    json::List<contracts::DmPayload> toList() const;
    QStringList ids() const;

    bool operator==(const OrderedDms& other) const;

private:
    std::shared_ptr<const std::vector<contracts::DmPayload>> chats_;
};

// The chats in display order (a new list of the same records).
json::List<contracts::DmPayload> orderDms(const json::List<contracts::DmPayload>& chats,
                                          const UnreadTest& unread, const PendingLookup& pending,
                                          const std::optional<QString>& selfId = std::nullopt);

// The pin order after a drag of the shown pins from `oldIndex` to `newIndex`; pins not shown follow.
QStringList pinsAfterDrag(const QStringList& shownPins, int oldIndex, int newIndex,
                          const QStringList& allPins);

}  // namespace talemo::friends
