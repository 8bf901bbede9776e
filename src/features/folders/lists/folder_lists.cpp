#include "features/folders/lists/folder_lists.h"

#include <QSet>
#include <algorithm>

#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/dm_lists.h"
#include "features/friends/friends_controller.h"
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
    return facts.friendIds == other.facts.friendIds && unreadIds == other.unreadIds &&
           mutesKey == other.mutesKey && facts.ownUserId == other.facts.ownUserId &&
           facts.openDmId == other.facts.openDmId;
}

const state::Provider<DmFolderFactsValue> dmFolderFactsProvider("dmFolderFactsProvider", [](state::Ref& ref) {
    const auto model = ref.read(friends::dmListModelProvider);
    // A new chat may bring its unread messages along (a new preview changes nothing here).
    ref.watch(friends::dmListShapeProvider);
    const auto friendList =
        ref.select(friends::friendListProvider, [](const friends::FriendListState& s) { return s.friends; });
    DmFolderFactsValue value;
    for (const auto& user : friendList) value.facts.friendIds.insert(user.id);
    // The chats with unread messages, in id order: counts that stay above zero, or at zero, wake nothing.
    value.unreadIds = ref.select(conversations::readStateControllerProvider,
                                 [model](const conversations::ReadStateState& s) {
                                     std::vector<QString> ids;
                                     for (const auto& [id, entry] : s.byConversation) {
                                         if (entry.unreadCount >= 1 && model->store().contains(id))
                                             ids.push_back(id);
                                     }
                                     return ids;
                                 });
    auto unread = std::make_shared<QSet<QString>>(value.unreadIds.begin(), value.unreadIds.end());
    value.facts.hasUnread = [unread](const QString& id) { return unread->contains(id); };
    auto mutes =
        std::make_shared<conversations::MutesState>(ref.watch(conversations::mutesControllerProvider));
    value.mutesKey = mutes;
    value.facts.muted = [mutes](const QString& id) { return mutes->isUserMuted(id); };
    value.facts.ownUserId = ref.select(accounts::authControllerProvider,
                                       [](const accounts::AuthState& s) -> std::optional<QString> {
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

DmFolderOrder::DmFolderOrder(QString folderId) : folderId_(std::move(folderId)) {}

DmFolderOrder::~DmFolderOrder() = default;

std::uint64_t DmFolderOrder::build() {
    const QString id = folderId_;
    folder_ = ref().select(dmFoldersControllerProvider,
                           [id](const DmFoldersState& s) -> std::optional<contracts::DmFolderPayload> {
                               for (const auto& f : s.folders) {
                                   if (f.id == id) return f;
                               }
                               return std::nullopt;
                           });
    facts_ = ref().watch(dmFolderFactsProvider).facts;
    model_ = ref().watch(friends::dmListModelProvider);
    pins_.clear();
    std::int64_t index = 0;
    if (folder_) {
        for (const QString& pinned : folder_->pinnedIds) pins_[pinned] = index++;
    }
    // The whole order once; afterwards only the chats a change set names.
    std::vector<Entry> all;
    held_.clear();
    if (folder_) {
        model_->store().forEach([&](const QString& key, const friends::DmEntry&) {
            if (auto sortKey = keyOf(key)) {
                held_.insert(key, *sortKey);
                all.emplace_back(std::move(*sortKey), key);
            }
        });
    }
    std::sort(all.begin(), all.end());
    seq_.assign(std::move(all));
    model_->store().subscribe(ref(), [this](const state::KeyedChanges<QString>& changes) { apply(changes); });
    return ++revision_;
}

std::optional<friends::DmSortKey> DmFolderOrder::keyOf(const QString& id) const {
    const friends::DmEntry* e = model_->store().find(id);
    if (!e || !folder_ || !folderHolds(*folder_, e->dm, facts_)) return std::nullopt;
    friends::DmSortKey key = friends::dmSortKey(*e, false, false);
    const auto pin = pins_.find(id);
    key.unpinned = pin == pins_.end();
    key.pin = key.unpinned ? 0 : pin->second;
    key.notUnread = !(facts_.unreadIn(id) || e->dm.manualUnread);
    return key;
}

void DmFolderOrder::apply(const state::KeyedChanges<QString>& changes) {
    if (!folder_) return;
    if (changes.reset) {
        ref().invalidateSelf();
        return;
    }
    bool changed = false;
    const auto replace = [&](const QString& id) {
        std::optional<friends::DmSortKey> now = keyOf(id);
        const auto was = held_.find(id);
        // A held chat that keeps its place still changed what the folder shows (its preview, its marks).
        changed = changed || now.has_value() || was != held_.end();
        if (was != held_.end()) {
            if (now && *now == was.value()) return;
            seq_.erase(Entry{was.value(), id});
            held_.erase(was);
        }
        if (now) {
            held_.insert(id, *now);
            seq_.insert(Entry{std::move(*now), id});
        }
    };
    for (const QString& id : changes.inserted) replace(id);
    for (const QString& id : changes.removed) replace(id);
    for (const auto& [id, flags] : changes.updated) replace(id);
    if (changed) setState(++revision_);
}

const state::NotifierProviderFamily<DmFolderOrder, QString> dmFolderOrderProvider("dmFolderOrderProvider");

const state::ProviderFamily<std::vector<DmPayload>, QString> dmFolderChatsProvider(
    "dmFolderChatsProvider", [](state::Ref& ref, const QString& folderId) {
        ref.watch(dmFolderOrderProvider(folderId));
        const DmFolderOrder& order = ref.read(dmFolderOrderProvider(folderId).notifier());
        const auto model = ref.read(friends::dmListModelProvider);
        std::vector<DmPayload> out;
        out.reserve(order.size());
        order.forEach([&](const QString& id, std::optional<std::int64_t> pin) {
            out.push_back(model->store().at(id).dm);
            if (out.back().pinPosition != pin) out.back().pinPosition = pin;
        });
        return out;
    });

}  // namespace talemo::folders
