#include "core/contracts/support.gen.h"

namespace talemo::contracts {

SupportTicketPayload SupportTicketDetailPayload::ticket() const {
    return SupportTicketPayload{.id = id,
                                .category = category,
                                .subject = subject,
                                .status = status,
                                .createdAt = createdAt,
                                .updatedAt = updatedAt,
                                .firstReplyAt = firstReplyAt,
                                .closedAt = closedAt,
                                .messages = messages,
                                .unread = unread,
                                .fromSupport = fromSupport,
                                .unreadCount = unreadCount,
                                .lastMessage = lastMessage,
                                .report = report};
}

}  // namespace talemo::contracts
