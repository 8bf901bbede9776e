#include "features/friends/dm_lists.h"

#include <QSet>

#include "features/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/self_chats.h"
#include "features/messages/data/conversation_data.h"

namespace talemo::friends {

namespace {

using contracts::DmPayload;

json::List<DmPayload> keptBy(const json::List<DmPayload>& dms, bool archived) {
    std::vector<DmPayload> out;
    for (const DmPayload& dm : dms) {
        if (dm.archived == archived) out.push_back(dm);
    }
    return json::List<DmPayload>(std::move(out));
}

std::optional<QString> watchSelfId(state::Ref& ref) {
    return ref.select(auth::authControllerProvider, [](const auth::AuthState& s) -> std::optional<QString> {
        if (!s.user) return std::nullopt;
        return s.user->id;
    });
}

// The unread test of the chats, woken only when a chat crosses between read and unread.
UnreadTest watchUnread(state::Ref& ref, const json::List<DmPayload>& chats) {
    const QString signature =
        ref.select(messages::readStateControllerProvider, [chats](const messages::ReadStateState& s) {
            QString out;
            out.reserve(static_cast<qsizetype>(chats.size()));
            for (const DmPayload& dm : chats) out.append(s.unreadCount(dm.conversationId) >= 1 ? u'1' : u'0');
            return out;
        });
    auto unread = std::make_shared<QSet<QString>>();
    qsizetype i = 0;
    for (const DmPayload& dm : chats) {
        if (signature.at(i++) == u'1') unread->insert(dm.conversationId);
    }
    return [unread](const QString& id) { return unread->contains(id); };
}

// The orderer of each list, kept across rebuilds so that a small change costs a small patch.
const state::Provider<std::shared_ptr<DmOrderer>> activeOrdererProvider(
    "activeDmOrdererProvider", [](state::Ref&) { return std::make_shared<DmOrderer>(); });
const state::Provider<std::shared_ptr<DmOrderer>> archiveOrdererProvider(
    "archiveDmOrdererProvider", [](state::Ref&) { return std::make_shared<DmOrderer>(); });

json::List<DmPayload> watchDms(state::Ref& ref) {
    return ref.select(friendsControllerProvider, [](const FriendsState& s) { return s.dms; });
}

}  // namespace

PendingLookup watchPendingAt(state::Ref& ref, const json::List<DmPayload>& chats) {
    ref.select(messages::outboxSurfacesProvider, [chats](const messages::OutboxSurfaces& s) {
        if (s.newestPendingAt.empty()) return QString();
        QStringList parts;
        for (const DmPayload& dm : chats) parts.append(s.pendingAt(dm.conversationId).value_or(QString()));
        return parts.join(u'|');
    });
    const messages::OutboxSurfaces now = ref.read(messages::outboxSurfacesProvider);
    if (now.newestPendingAt.empty()) return [](const QString&) { return std::optional<QString>(); };
    return [now](const QString& id) { return now.pendingAt(id); };
}

const state::Provider<OrderedDms> orderedDmsProvider("orderedDmsProvider", [](state::Ref& ref) {
    const json::List<DmPayload> kept = keptBy(watchDms(ref), false);
    const UnreadTest unread = watchUnread(ref, kept);
    const std::optional<QString> self = watchSelfId(ref);
    const PendingLookup pending = watchPendingAt(ref, kept);
    return ref.read(activeOrdererProvider)->order(kept, unread, pending, self);
});

const state::Provider<OrderedDms> archivedDmsProvider("archivedDmsProvider", [](state::Ref& ref) {
    const json::List<DmPayload> kept = keptBy(watchDms(ref), true);
    if (kept.empty()) return OrderedDms();
    const UnreadTest unread = watchUnread(ref, kept);
    const PendingLookup pending = watchPendingAt(ref, kept);
    return ref.read(archiveOrdererProvider)->order(kept, unread, pending, std::nullopt);
});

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
