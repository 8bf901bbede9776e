#include "features/messages/data/message_bucket.h"
#include "features/messages/list/message_list_view.h"

namespace talemo::messages {

// The one place where the list's input is made from a bucket: the outbox's pending rows of the
// conversation are merged in here (oldest first) once they are handed to the list.
std::vector<UiMessage> listInputMessages(const MessageBucket& bucket) {
    return bucket.rows();
}

}  // namespace talemo::messages
