#pragma once

// The messages a message list shows for a bucket.

#include <vector>

#include "features/conversations/data/outbox_rows.h"

namespace talemo::chat {

// The bucket's rows oldest first with the conversation's outbox rows merged in (the one place where they
// are merged).
std::vector<conversations::UiMessage> listInputMessages(
    const conversations::MessageBucket& bucket, const conversations::BucketFlags& flags,
    const std::vector<conversations::OutboxRow>& outboxRows);

}  // namespace talemo::chat
