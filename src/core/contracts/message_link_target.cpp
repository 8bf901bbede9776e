#include "core/contracts/message_link_target.h"

#include "core/json/hashing.h"

namespace talemo::contracts {

std::size_t MessageLinkTarget::hash() const {
    return json::Hasher(json::typeSeed("MessageLinkTarget")).add(conversationId).add(messageId).value();
}

QString MessageLinkTarget::toString() const {
    return QStringLiteral("MessageLinkTarget(%1/%2)").arg(conversationId, messageId);
}

}  // namespace talemo::contracts
