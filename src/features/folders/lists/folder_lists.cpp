#include "features/folders/lists/folder_lists.h"

#include <QSet>

#include "features/auth/auth_controller.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/dm_lists.h"
#include "features/friends/friends_controller.h"
#include "features/messages/data/conversation_data.h"
#include "features/mutes/mutes_controller.h"
#include "features/view/view_controller.h"

namespace talemo::folders {

using contracts::DmPayload;

std::vector<DmPayload> folderChats(const contracts::DmFolderPayload& folder, const json::List<DmPayload>& dms,
                                   const DmFolderFacts& facts, const friends::PendingLookup& pending) {
    std::map<QString, std::int64_t> pins;
    std::int64_t index = 0;
    for (const QString& id : folder.pinnedIds) pins[id] = index++;
    std::vector<DmPayload> kept;
    for (const DmPayload& dm : dms) {
        if (!folderHolds(folder, dm, facts)) continue;
        const auto pin = pins.find(dm.conversationId);
        const std::optional<std::int64_t> position =
            pin == pins.end() ? std::nullopt : std::optional<std::int64_t>(pin->second);
        if (dm.pinPosition == position) {
            kept.push_back(dm);
        } else {
            DmPayload next = dm;
            next.pinPosition = position;
            kept.push_back(std::move(next));
        }
    }
    const auto ordered = friends::orderDms(
        json::List<DmPayload>(std::move(kept)), [&facts](const QString& id) { return facts.unreadIn(id); },
        pending, std::nullopt);
    return ordered.toVector();
}

bool DmFolderFactsValue::operator==(const DmFolderFactsValue& other) const {
    return facts.friendIds == other.facts.friendIds && unreadSignature == other.unreadSignature &&
           mutesKey == other.mutesKey && facts.ownUserId == other.facts.ownUserId &&
           facts.openDmId == other.facts.openDmId;
}

const state::Provider<DmFolderFactsValue> dmFolderFactsProvider("dmFolderFactsProvider", [](state::Ref& ref) {
    const auto dms =
        ref.select(friends::friendsControllerProvider, [](const friends::FriendsState& s) { return s.dms; });
    const auto friendList = ref.select(friends::friendsControllerProvider,
                                       [](const friends::FriendsState& s) { return s.friends; });
    DmFolderFactsValue value;
    for (const auto& user : friendList) value.facts.friendIds.insert(user.id);
    value.unreadSignature =
        ref.select(messages::readStateControllerProvider, [dms](const messages::ReadStateState& s) {
            QString out;
            for (const DmPayload& dm : dms) out.append(s.unreadCount(dm.conversationId) >= 1 ? u'1' : u'0');
            return out;
        });
    auto unread = std::make_shared<QSet<QString>>();
    qsizetype i = 0;
    for (const DmPayload& dm : dms) {
        if (value.unreadSignature.at(i++) == u'1') unread->insert(dm.conversationId);
    }
    value.facts.hasUnread = [unread](const QString& id) { return unread->contains(id); };
    auto mutes = std::make_shared<mutes::MutesState>(ref.watch(mutes::mutesControllerProvider));
    value.mutesKey = mutes;
    value.facts.muted = [mutes](const QString& id) { return mutes->isUserMuted(id); };
    value.facts.ownUserId =
        ref.select(auth::authControllerProvider, [](const auth::AuthState& s) -> std::optional<QString> {
            if (!s.user) return std::nullopt;
            return s.user->id;
        });
    value.facts.openDmId =
        ref.select(view::viewControllerProvider, [](const view::ViewState& v) -> std::optional<QString> {
            if (v.view != view::AppView::homeDm) return std::nullopt;
            return v.dmId;
        });
    return value;
});

const state::Provider<DmFolderBadges> dmFolderBadgesProvider("dmFolderBadgesProvider", [](state::Ref& ref) {
    const auto folderList =
        ref.select(dmFoldersControllerProvider, [](const DmFoldersState& s) { return s.folders; });
    const auto dms =
        ref.select(friends::friendsControllerProvider, [](const friends::FriendsState& s) { return s.dms; });
    const DmFolderFacts facts = ref.watch(dmFolderFactsProvider).facts;
    DmFolderBadges badges;
    badges.all = folderBadge(allTabChats(dms, facts), facts);
    for (const auto& folder : folderList) {
        std::vector<DmPayload> held;
        for (const DmPayload& dm : dms) {
            if (folderHolds(folder, dm, facts)) held.push_back(dm);
        }
        badges.byFolder.emplace_back(folder.id, folderBadge(held, facts));
    }
    return badges;
});

const state::ProviderFamily<std::vector<DmPayload>, QString> dmFolderChatsProvider(
    "dmFolderChatsProvider", [](state::Ref& ref, const QString& folderId) {
        const auto folder =
            ref.select(dmFoldersControllerProvider,
                       [folderId](const DmFoldersState& s) -> std::optional<contracts::DmFolderPayload> {
                           for (const auto& f : s.folders) {
                               if (f.id == folderId) return f;
                           }
                           return std::nullopt;
                       });
        if (!folder) return std::vector<DmPayload>();
        const auto dms = ref.select(friends::friendsControllerProvider,
                                    [](const friends::FriendsState& s) { return s.dms; });
        const DmFolderFacts facts = ref.watch(dmFolderFactsProvider).facts;
        const auto pending = friends::watchPendingAt(ref, dms);
        return folderChats(*folder, dms, facts, pending);
    });

}  // namespace talemo::folders
