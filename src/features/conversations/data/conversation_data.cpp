#include "features/conversations/data/conversation_data.h"

namespace talemo::conversations {

void ConversationData::forgetConversation(const QString& conversationId, bool gone) {
    if (messagesForget_) messagesForget_(conversationId, gone);
}

const state::Provider<std::shared_ptr<ConversationData>> conversationDataProvider(
    "conversationDataProvider", [](state::Ref&) { return std::make_shared<ConversationData>(); });

}  // namespace talemo::conversations
