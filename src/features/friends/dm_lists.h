#pragma once

// The derived lists of direct chats that screens read: the direct-chat list and the archive in display
// order (values copied out of the keyed list of dm_list_model.h, for readers that want the whole list), the
// notes-to-self chats, the peer of each chat.

#include <QString>
#include <map>
#include <memory>

#include "core/state/provider.h"
#include "features/friends/dm_order.h"

namespace talemo::friends {

// The non-archived direct chats in display order.
extern const state::Provider<OrderedDms> orderedDmsProvider;
// The archived direct chats in display order (no notes-to-self rule).
extern const state::Provider<OrderedDms> archivedDmsProvider;
// The notes-to-self chats in their order, and how many of them carry a title.
extern const state::Provider<json::List<contracts::DmPayload>> favoritesProvider;
extern const state::Provider<int> namedSelfChatCountProvider;
// Conversation id to the peer's user id (the own id for notes-to-self chats).
extern const state::Provider<std::map<QString, QString>> dmPeerIdsProvider;

// The pending lookup of the given chats; the calling provider is rebuilt only when one of their newest
// queued messages changes.
PendingLookup watchPendingAt(state::Ref& ref, const json::List<contracts::DmPayload>& chats);

}  // namespace talemo::friends
