#include "features/messages/data/conversation_data.h"

namespace talemo::messages {

void ConversationData::forgetConversation(const QString&, bool) {}

const state::Provider<std::shared_ptr<ConversationData>> conversationDataProvider(
    "conversationDataProvider", [](state::Ref&) { return std::make_shared<ConversationData>(); });

int ReadStateState::unreadCount(const QString& conversationId) const {
    const auto it = unread.find(conversationId);
    return it == unread.end() ? 0 : it->second;
}

const state::NotifierProvider<ReadStateController> readStateControllerProvider("readStateControllerProvider");

std::optional<QString> OutboxSurfaces::pendingAt(const QString& conversationId) const {
    const auto it = newestPendingAt.find(conversationId);
    if (it == newestPendingAt.end()) return std::nullopt;
    return it->second;
}

const state::NotifierProvider<OutboxSurfacesController> outboxSurfacesProvider("outboxSurfacesProvider");

}  // namespace talemo::messages
