#include "features/folders/lists/folder_lists.h"

#include <QSet>
#include <algorithm>

#include "features/auth/auth_controller.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/dm_list_model.h"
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

namespace {

// The folder's chats from the keyed list: each chat keeps what its place is made of there (the lower-cased
// name, the times) with the folder's pins for its own, so nothing is parsed or lower-cased again.
std::vector<DmPayload> folderChatsOf(const contracts::DmFolderPayload& folder,
                                     const friends::DmListModel& model, const DmFolderFacts& facts) {
    std::map<QString, std::int64_t> pins;
    std::int64_t index = 0;
    for (const QString& id : folder.pinnedIds) pins[id] = index++;
    std::vector<std::pair<friends::DmSortKey, const friends::DmEntry*>> held;
    model.store().forEach([&](const QString& id, const friends::DmEntry& e) {
        if (!folderHolds(folder, e.dm, facts)) return;
        friends::DmSortKey key = friends::dmSortKey(e, false, false);
        const auto pin = pins.find(id);
        key.unpinned = pin == pins.end();
        key.pin = key.unpinned ? 0 : pin->second;
        key.notUnread = !(facts.unreadIn(id) || e.dm.manualUnread);
        held.emplace_back(std::move(key), &e);
    });
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DmPayload> out;
    out.reserve(held.size());
    for (const auto& [key, e] : held) {
        out.push_back(e->dm);
        const std::optional<std::int64_t> position =
            key.unpinned ? std::nullopt : std::optional<std::int64_t>(key.pin);
        if (out.back().pinPosition != position) out.back().pinPosition = position;
    }
    return out;
}

}  // namespace

bool DmFolderFactsValue::operator==(const DmFolderFactsValue& other) const {
    return facts.friendIds == other.facts.friendIds && unreadIds == other.unreadIds &&
           mutesKey == other.mutesKey && facts.ownUserId == other.facts.ownUserId &&
           facts.openDmId == other.facts.openDmId;
}

const state::Provider<DmFolderFactsValue> dmFolderFactsProvider("dmFolderFactsProvider", [](state::Ref& ref) {
    const auto model = ref.read(friends::dmListModelProvider);
    // A new chat may bring its unread messages along (a new preview changes nothing here).
    ref.watch(friends::dmListShapeProvider);
    const auto friendList = ref.select(friends::friendsControllerProvider,
                                       [](const friends::FriendsState& s) { return s.friends; });
    DmFolderFactsValue value;
    for (const auto& user : friendList) value.facts.friendIds.insert(user.id);
    // The chats with unread messages, in id order: counts that stay above zero, or at zero, wake nothing.
    value.unreadIds =
        ref.select(messages::readStateControllerProvider, [model](const messages::ReadStateState& s) {
            std::vector<QString> ids;
            for (const auto& [id, entry] : s.byConversation) {
                if (entry.unreadCount >= 1 && model->store().contains(id)) ids.push_back(id);
            }
            return ids;
        });
    auto unread = std::make_shared<QSet<QString>>(value.unreadIds.begin(), value.unreadIds.end());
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
    // The chats as the keyed list holds them (the controller's chats): counted in place, and looked at again
    // only when what the folders pick by changed, not on a new preview.
    ref.watch(friends::dmListShapeProvider);
    const auto model = ref.watch(friends::dmListModelProvider);
    const DmFolderFacts facts = ref.watch(dmFolderFactsProvider).facts;
    struct Count {
        int loud = 0;
        int quiet = 0;
        FolderBadge badge() const { return folderBadgeOf(loud, quiet); }
    };
    Count all;
    std::vector<Count> byFolder(folderList.size());
    model->store().forEach([&](const QString&, const friends::DmEntry& e) {
        const DmPayload& dm = e.dm;
        if (!facts.unread(dm)) return;
        const bool muted = facts.isMuted(dm.user.id);
        if (allTabHolds(dm, facts)) ++(muted ? all.quiet : all.loud);
        std::size_t i = 0;
        for (const auto& folder : folderList) {
            if (folderHolds(folder, dm, facts)) ++(muted ? byFolder[i].quiet : byFolder[i].loud);
            ++i;
        }
    });
    DmFolderBadges badges;
    badges.all = all.badge();
    std::size_t i = 0;
    for (const auto& folder : folderList) badges.byFolder.emplace_back(folder.id, byFolder[i++].badge());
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
        ref.watch(friends::dmListRevisionProvider);
        const auto model = ref.watch(friends::dmListModelProvider);
        const DmFolderFacts facts = ref.watch(dmFolderFactsProvider).facts;
        return folderChatsOf(*folder, *model, facts);
    });

}  // namespace talemo::folders
