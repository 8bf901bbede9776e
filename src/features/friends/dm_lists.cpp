#include "features/friends/dm_lists.h"

#include <QSet>

#include "features/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/self_chats.h"
#include "features/messages/data/conversation_data.h"

namespace talemo::friends {

namespace {

using contracts::DmPayload;

// The direct-chat list as a watched value whose comparison skips the records both lists share.
struct DmsOf {
    json::List<DmPayload> list;
    std::shared_ptr<const DmsPatch> patch;
    bool operator==(const DmsOf& other) const { return &list.items() == &other.list.items(); }
};

bool activeChat(const DmPayload& dm) {
    return !dm.archived;
}
bool archivedChat(const DmPayload& dm) {
    return dm.archived;
}

std::optional<QString> watchSelfId(state::Ref& ref) {
    return ref.select(auth::authControllerProvider, [](const auth::AuthState& s) -> std::optional<QString> {
        if (!s.user) return std::nullopt;
        return s.user->id;
    });
}

// The unread test: conversations with at least one unread message. Watched as the list of those ids, so
// counts that stay above zero, or stay at zero, wake nothing.
UnreadTest watchUnread(state::Ref& ref, QString& signatureOut) {
    const QString signature =
        ref.select(messages::readStateControllerProvider, [](const messages::ReadStateState& s) {
            QStringList ids;
            for (const auto& [id, entry] : s.byConversation) {
                if (entry.unreadCount >= 1) ids.append(id);
            }
            return ids.join(u',');
        });
    signatureOut = signature;
    auto unread = std::make_shared<QSet<QString>>();
    for (const QString& id : signature.split(u',', Qt::SkipEmptyParts)) unread->insert(id);
    return [unread](const QString& id) { return unread->contains(id); };
}

// The orderer of each list, kept across rebuilds so that a small change costs a small patch.
}  // namespace

const state::Provider<std::shared_ptr<DmOrderer>> activeDmOrdererProvider(
    "activeDmOrdererProvider", [](state::Ref&) { return std::make_shared<DmOrderer>(); });
namespace {

const state::Provider<std::shared_ptr<DmOrderer>> archiveOrdererProvider(
    "archiveDmOrdererProvider", [](state::Ref&) { return std::make_shared<DmOrderer>(); });

DmsOf watchDmsOf(state::Ref& ref) {
    return ref.select(friendsControllerProvider, [](const FriendsState& s) {
        return DmsOf{s.dms, s.dmsPatch};
    });
}

json::List<DmPayload> watchDms(state::Ref& ref) {
    return watchDmsOf(ref).list;
}

// Orders one part of the direct-chat list, reusing the orderer of that part.
OrderedDms orderPart(state::Ref& ref, const state::Provider<std::shared_ptr<DmOrderer>>& orderer,
                     DmOrderer::Include include, bool withSelf) {
    const DmsOf watched = watchDmsOf(ref);
    const json::List<DmPayload>& dms = watched.list;
    bool any = false;
    for (const DmPayload& dm : dms) {
        if (include(dm)) {
            any = true;
            break;
        }
    }
    if (!any) return OrderedDms();
    QString context;
    const UnreadTest unread = watchUnread(ref, context);
    QString pendingSignature;
    const PendingLookup pending = watchPendingAt(ref, dms, &pendingSignature);
    const std::optional<QString> self = withSelf ? watchSelfId(ref) : std::nullopt;
    context += u'|' + pendingSignature + u'|' + self.value_or(QString());
    const DmsPatch* patch =
        watched.patch && watched.patch->after == &dms.items() ? watched.patch.get() : nullptr;
    return ref.read(orderer)->order(dms, unread, pending, self, include, context,
                                    patch ? &patch->rows : nullptr, patch ? patch->before : nullptr);
}

}  // namespace

PendingLookup watchPendingAt(state::Ref& ref, const json::List<DmPayload>& chats, QString* signature) {
    const QString seen =
        ref.select(messages::outboxSurfacesProvider, [chats](const messages::OutboxSurfaces& s) {
            if (s.byConversation.empty()) return QString();
            QStringList parts;
            for (const DmPayload& dm : chats)
                parts.append(s.pendingAt(dm.conversationId).value_or(QString()));
            return parts.join(u'|');
        });
    if (signature) *signature = seen;
    const messages::OutboxSurfaces now = ref.read(messages::outboxSurfacesProvider);
    if (now.byConversation.empty()) return [](const QString&) { return std::optional<QString>(); };
    return [now](const QString& id) { return now.pendingAt(id); };
}

const state::Provider<OrderedDms> orderedDmsProvider("orderedDmsProvider", [](state::Ref& ref) {
    return orderPart(ref, activeDmOrdererProvider, &activeChat, true);
});

// Without the own id: in the archive a notes-to-self chat sorts like any other chat.
const state::Provider<OrderedDms> archivedDmsProvider("archivedDmsProvider", [](state::Ref& ref) {
    return orderPart(ref, archiveOrdererProvider, &archivedChat, false);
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
