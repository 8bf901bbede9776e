#pragma once

// The user's own messages that are still in the outbox (or confirmed but not yet in the loaded page), as
// rows of the message list, and where they go among a page of stored messages.
//
// A list watches `outboxRowsProvider(conversationId)` and, each time it builds its rows, places the pending
// rows into the loaded page with `placeOutboxRows` (a keyed bucket) or `mergeOutboxRows` (a plain list):
//   - a pending row sits after the message that was the newest one when it was written (when anchored), or
//     at the end of the live page;
//   - a confirmed row sits where its id belongs, and never inside a page it does not belong to;
//   - nothing shows twice: a row whose stored copy is in the page (same author and client id, or same id)
//     is left out.
// `renderKeyOf` gives a pending row and the stored message that replaces it one row identity.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/state/provider.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/data/ui_message.h"
#include "features/conversations/outbox/outbox_records.h"

namespace talemo::conversations {

struct OutboxRow {
    UiMessage message;  // id "c:" and the client id while pending; the stored id once confirmed
    std::int64_t seq = 0;
    std::optional<QString> afterId = std::nullopt;  // the newest confirmed message when it was written
    bool anchored = false;                          // stays after `afterId`
    QString createdAt;                              // when it was shown, ISO-8601 with milliseconds
    bool operator==(const OutboxRow&) const = default;
};

// The row of one item: a pending one from the item (sending, or failed), a confirmed one from its stored
// message (sent). Local files show as attachments with the url "local:" and the file key.
OutboxRow outboxRowOf(const conversations::OutboxItem& item);
// The rows of a lane in its order; cancelled items are left out.
std::vector<OutboxRow> outboxRowsOf(const std::vector<conversations::OutboxItem>& items);

// The outbox rows of one conversation; changes exactly when that conversation's lane does.
extern const state::ProviderFamily<std::vector<OutboxRow>, QString> outboxRowsProvider;

// The row key of a message: "c:" and the client id for the signed-in user's own message that carries one
// (a pending row and the stored message that replaces it keep one identity), else the message id.
QString renderKeyOf(const UiMessage& message, const std::optional<QString>& myUserId);

// Scanning a page (ascending ids) from its end: the index just after the last message whose id is not
// greater than `id`. A message whose id is not a decimal number stops the scan (the index after it); 0 when
// every message is newer. `id` must be decimal.
std::size_t indexAfterMessageId(const std::vector<UiMessage>& page, const QString& id);

// A row placed before the page's message `before` (the page's size: after its last message).
struct OutboxSpot {
    std::size_t before = 0;
    OutboxRow row;
    bool operator==(const OutboxSpot&) const = default;
};

// The rows that show in the bucket's page, in display order (by spot, then `seq`, then input order).
std::vector<OutboxSpot> placeOutboxRows(const MessageBucket& bucket, const BucketFlags& flags,
                                        const std::vector<OutboxRow>& rows);
std::vector<OutboxSpot> placeOutboxRows(const std::vector<UiMessage>& page, const BucketFlags& flags,
                                        const std::vector<OutboxRow>& rows);
// The page with the rows merged in, oldest first.
std::vector<UiMessage> mergeOutboxRows(const std::vector<UiMessage>& page, const BucketFlags& flags,
                                       const std::vector<OutboxRow>& rows);

}  // namespace talemo::conversations
