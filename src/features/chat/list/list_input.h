#pragma once

// The messages a message list shows for a bucket.

#include <vector>

#include "features/conversations/data/outbox_rows.h"

namespace talemo::messages {

// The bucket's rows oldest first with the conversation's outbox rows merged in (the one place where they
// are merged).
std::vector<UiMessage> listInputMessages(const MessageBucket& bucket, const BucketFlags& flags,
                                         const std::vector<OutboxRow>& outboxRows);

}  // namespace talemo::messages
