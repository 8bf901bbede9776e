#include "features/chat/list/list_input.h"

namespace talemo::chat {

std::vector<conversations::UiMessage> listInputMessages(
    const conversations::MessageBucket& bucket, const conversations::BucketFlags& flags,
    const std::vector<conversations::OutboxRow>& outboxRows) {
    if (outboxRows.empty()) return bucket.rows();
    return conversations::mergeOutboxRows(bucket.rows(), flags, outboxRows);
}

}  // namespace talemo::chat
