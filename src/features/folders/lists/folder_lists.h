#pragma once

// The folder rules applied to the account's direct chats: the shared facts, each folder's chats in display
// order, and the unread badges of the tabs.

#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/keyed_store.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/folders/folder_rules.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/dm_order.h"

namespace talemo::folders {

// A folder's chats in display order: held by the folder, pinned exactly when the folder pins them.
std::vector<contracts::DmPayload> folderChats(const contracts::DmFolderPayload& folder,
                                              const json::List<contracts::DmPayload>& dms,
                                              const DmFolderFacts& facts,
                                              const friends::PendingLookup& pending);

struct DmFolderBadges {
    FolderBadge all;
    std::vector<std::pair<QString, FolderBadge>> byFolder;  // in folder order
    bool operator==(const DmFolderBadges&) const = default;
};

// Facts compare by their inputs: the same friends, unread set, mutes, own id and open chat.
struct DmFolderFactsValue {
    DmFolderFacts facts;
    std::vector<QString> unreadIds;
    std::shared_ptr<const void> mutesKey;
    bool operator==(const DmFolderFactsValue& other) const;
};

extern const state::Provider<DmFolderFactsValue> dmFolderFactsProvider;
extern const state::Provider<DmFolderBadges> dmFolderBadgesProvider;

// One folder's chats in display order, kept key by key: built (and sorted) once for the folder's rules and
// the facts, then each change set of the keyed chat list moves, adds or drops only the chats it names. The
// state is the order's revision.
class DmFolderOrder : public state::Notifier<std::uint64_t> {
public:
    explicit DmFolderOrder(QString folderId);
    ~DmFolderOrder() override;
    std::uint64_t build() override;

    // The held chats' ids in display order, each with its pin in the folder (none: unpinned).
    template <class F>
    void forEach(F&& f) const {
        seq_.forRange(0, seq_.size(), [&](const Entry& e) {
            f(e.second, e.first.unpinned ? std::nullopt : std::optional<std::int64_t>(e.first.pin));
        });
    }
    std::size_t size() const { return seq_.size(); }

private:
    using Entry = std::pair<friends::DmSortKey, QString>;
    std::optional<friends::DmSortKey> keyOf(const QString& id) const;
    void apply(const state::KeyedChanges<QString>& changes);

    QString folderId_;
    std::optional<contracts::DmFolderPayload> folder_;
    std::map<QString, std::int64_t> pins_;
    DmFolderFacts facts_;
    std::shared_ptr<friends::DmListModel> model_;
    state::detail::ChunkedSequence<Entry> seq_;
    QHash<QString, friends::DmSortKey> held_;
    std::uint64_t revision_ = 0;
};
extern const state::NotifierProviderFamily<DmFolderOrder, QString> dmFolderOrderProvider;

// A folder's chats in display order, pinned exactly when the folder pins them (a copy for the screens that
// list copies; read from the folder's order, not sorted again).
extern const state::ProviderFamily<std::vector<contracts::DmPayload>, QString> dmFolderChatsProvider;

}  // namespace talemo::folders
