#include "features/friends/dm_lists.h"

#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/friends_controller.h"
#include "features/friends/self_chats.h"

namespace talemo::friends {

namespace {

using contracts::DmPayload;

std::optional<QString> watchSelfId(state::Ref& ref) {
    return ref.select(accounts::authControllerProvider,
                      [](const accounts::AuthState& s) -> std::optional<QString> {
                          if (!s.user) return std::nullopt;
                          return s.user->id;
                      });
}

json::List<DmPayload> watchDms(state::Ref& ref) {
    return ref.select(directChatsProvider, [](const DirectChatsState& s) { return s.dms; });
}

// One part of the keyed list in its order, copied out as a value.
OrderedDms orderedPart(state::Ref& ref, bool archived) {
    ref.watch(dmListRevisionProvider);
    const auto model = ref.watch(dmListModelProvider);
    const state::KeyedOrder<QString>& order = archived ? model->archived() : model->active();
    std::vector<DmPayload> chats;
    chats.reserve(order.size());
    order.forRange(0, order.size(), [&](const QString& key) { chats.push_back(model->store().at(key).dm); });
    return OrderedDms(std::move(chats));
}

}  // namespace

PendingLookup watchPendingAt(state::Ref& ref, const json::List<DmPayload>& chats) {
    ref.select(conversations::outboxSurfacesProvider, [chats](const conversations::OutboxSurfaces& s) {
        std::vector<std::optional<QString>> times;
        if (s.byConversation.empty()) return times;
        times.reserve(chats.size());
        for (const DmPayload& dm : chats) times.push_back(s.pendingAt(dm.conversationId));
        return times;
    });
    const conversations::OutboxSurfaces now = ref.read(conversations::outboxSurfacesProvider);
    if (now.byConversation.empty()) return [](const QString&) { return std::optional<QString>(); };
    return [now](const QString& id) { return now.pendingAt(id); };
}

const state::Provider<OrderedDms> orderedDmsProvider("orderedDmsProvider",
                                                     [](state::Ref& ref) { return orderedPart(ref, false); });

// In the archive a notes-to-self chat sorts like any other chat.
const state::Provider<OrderedDms> archivedDmsProvider("archivedDmsProvider",
                                                      [](state::Ref& ref) { return orderedPart(ref, true); });

const state::Provider<json::List<DmPayload>> favoritesProvider("favoritesProvider", [](state::Ref& ref) {
    const std::optional<QString> self = watchSelfId(ref);
    if (!self) return json::List<DmPayload>();
    std::vector<DmPayload> kept;
    for (const DmPayload& dm : watchDms(ref)) {
        if (dm.user.id == *self) kept.push_back(dm);
    }
    if (kept.empty()) return json::List<DmPayload>();
    const json::List<DmPayload> chats(std::move(kept));
    return orderFavorites(chats, watchPendingAt(ref, chats));
});

const state::Provider<int> namedSelfChatCountProvider("namedSelfChatCountProvider", [](state::Ref& ref) {
    return ref.select(favoritesProvider, [](const json::List<DmPayload>& chats) {
        int named = 0;
        for (const DmPayload& dm : chats) named += dm.title ? 1 : 0;
        return named;
    });
});

const state::Provider<std::map<QString, QString>> dmPeerIdsProvider("dmPeerIdsProvider", [](state::Ref& ref) {
    std::map<QString, QString> out;
    for (const DmPayload& dm : watchDms(ref)) out.emplace(dm.conversationId, dm.user.id);
    return out;
});

}  // namespace talemo::friends
