#pragma once

// The folder rules applied to the account's direct chats: the shared facts, each folder's chats in display
// order, and the unread badges of the tabs.

#include <QString>
#include <map>
#include <vector>

#include "core/state/provider.h"
#include "features/folders/folder_rules.h"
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
extern const state::ProviderFamily<std::vector<contracts::DmPayload>, QString> dmFolderChatsProvider;

}  // namespace talemo::folders
