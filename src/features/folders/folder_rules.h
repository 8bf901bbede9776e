#pragma once

// The rules of direct-chat folders: which chats a folder holds, the chats of the all-chats tab, unread
// badges, when a folder may be saved, the edits of its lists, and the order of folders by ids.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/social.gen.h"
#include "core/json/list.h"

namespace talemo::folders {

// The limits of folders: chats in a folder's included (and likewise excluded) chats, folders per user.
struct DmFolderLimits {
    int chats = 200;
    int folders = 20;
    bool operator==(const DmFolderLimits&) const = default;
};

// The inputs of the folder rule other than the folder and the chat.
struct DmFolderFacts {
    QSet<QString> friendIds = {};
    std::function<bool(const QString& userId)> muted = nullptr;
    std::function<bool(const QString& conversationId)> hasUnread = nullptr;
    std::optional<QString> ownUserId = std::nullopt;
    std::optional<QString> openDmId = std::nullopt;

    bool isMuted(const QString& userId) const { return muted && muted(userId); }
    bool unreadIn(const QString& conversationId) const { return hasUnread && hasUnread(conversationId); }
    // Marked unread by hand, or unread messages counted.
    bool unread(const contracts::DmPayload& dm) const {
        return dm.manualUnread || unreadIn(dm.conversationId);
    }
};

// The unread badge of a set of chats: how many are unread, and whether all of those are muted.
struct FolderBadge {
    int count = 0;
    bool quiet = false;
    bool operator==(const FolderBadge&) const = default;
    QString toString() const;
};

bool folderHolds(const contracts::DmFolderPayload& folder, const contracts::DmPayload& dm,
                 const DmFolderFacts& facts);
// The chats of the all-chats tab: not archived and not the chat with oneself, in the given order.
std::vector<contracts::DmPayload> allTabChats(const json::List<contracts::DmPayload>& dms,
                                              const DmFolderFacts& facts);
// Whether the all-chats tab shows the chat.
bool allTabHolds(const contracts::DmPayload& dm, const DmFolderFacts& facts);
FolderBadge folderBadge(const std::vector<contracts::DmPayload>& chats, const DmFolderFacts& facts);
// The badge of `loud` unread chats and `quiet` unread muted ones.
FolderBadge folderBadgeOf(int loud, int quiet);
// A title that is not blank and a type rule or an included chat.
bool folderSavable(const contracts::DmFolderPayload& folder);

contracts::DmFolderPayload folderWithChat(const contracts::DmFolderPayload& folder, const QString& id);
// `stillHolds` tells whether the changed folder's rules still take the chat; then it is excluded too.
contracts::DmFolderPayload folderWithoutChat(
    const contracts::DmFolderPayload& folder, const QString& id,
    const std::function<bool(const contracts::DmFolderPayload&)>& stillHolds);
contracts::DmFolderPayload folderWithPin(const contracts::DmFolderPayload& folder, const QString& id);
contracts::DmFolderPayload folderWithoutPin(const contracts::DmFolderPayload& folder, const QString& id);

// The folders named by `orderedIds` first, in that order (unknown and repeated ids skipped), then the rest
// in their previous order.
json::List<contracts::DmFolderPayload> foldersInOrder(const json::List<contracts::DmFolderPayload>& folders,
                                                      const QStringList& orderedIds);

}  // namespace talemo::folders
