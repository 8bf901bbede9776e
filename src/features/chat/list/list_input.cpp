#include "features/chat/list/list_input.h"

namespace talemo::messages {

std::vector<UiMessage> listInputMessages(const MessageBucket& bucket, const BucketFlags& flags,
                                         const std::vector<OutboxRow>& outboxRows) {
    if (outboxRows.empty()) return bucket.rows();
    return mergeOutboxRows(bucket.rows(), flags, outboxRows);
}

}  // namespace talemo::messages
