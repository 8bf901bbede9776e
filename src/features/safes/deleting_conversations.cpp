#include "features/safes/deleting_conversations.h"

#include "core/state/provider.h"

namespace talemo::safes {

const state::NotifierProvider<DeletingConversations> deletingConversationsProvider(
    "deletingConversationsProvider");

}  // namespace talemo::safes
