#include "features/folders/folder_rules.h"

#include <map>

namespace talemo::folders {

namespace {
bool listed(const json::List<QString>& ids, const QString& id) {
    for (const QString& one : ids) {
        if (one == id) return true;
    }
    return false;
}
json::List<QString> withoutId(const json::List<QString>& ids, const QString& id) {
    std::vector<QString> out;
    for (const QString& one : ids) {
        if (one != id) out.push_back(one);
    }
    return json::List<QString>(std::move(out));
}
}  // namespace

QString FolderBadge::toString() const {
    return QStringLiteral("FolderBadge(%1%2)").arg(count).arg(quiet ? QStringLiteral(", quiet") : QString());
}

bool folderHolds(const contracts::DmFolderPayload& folder, const contracts::DmPayload& dm,
                 const DmFolderFacts& facts) {
    const QString& peer = dm.user.id;
    const QString& id = dm.conversationId;
    if (facts.ownUserId && peer == *facts.ownUserId) return false;
    if (listed(folder.excludeIds, id)) return false;
    if (listed(folder.includeIds, id)) return true;
    if (folder.excludeArchived && dm.archived) return false;
    if (folder.excludeMuted && facts.isMuted(peer)) return false;
    if (folder.excludeRead && !facts.unread(dm) && facts.openDmId != id) return false;
    return facts.friendIds.contains(peer) ? folder.includeFriends : folder.includeOthers;
}

std::vector<contracts::DmPayload> allTabChats(const json::List<contracts::DmPayload>& dms,
                                              const DmFolderFacts& facts) {
    std::vector<contracts::DmPayload> out;
    for (const auto& dm : dms) {
        if (allTabHolds(dm, facts)) out.push_back(dm);
    }
    return out;
}

bool allTabHolds(const contracts::DmPayload& dm, const DmFolderFacts& facts) {
    return !dm.archived && !(facts.ownUserId && dm.user.id == *facts.ownUserId);
}

FolderBadge folderBadge(const std::vector<contracts::DmPayload>& chats, const DmFolderFacts& facts) {
    int loud = 0;
    int quiet = 0;
    for (const auto& dm : chats) {
        if (!facts.unread(dm)) continue;
        (facts.isMuted(dm.user.id) ? quiet : loud) += 1;
    }
    return folderBadgeOf(loud, quiet);
}

FolderBadge folderBadgeOf(int loud, int quiet) {
    if (loud > 0) return {loud, false};
    if (quiet > 0) return {quiet, true};
    return {};
}

bool folderSavable(const contracts::DmFolderPayload& folder) {
    if (folder.title.trimmed().isEmpty()) return false;
    return folder.includeFriends || folder.includeOthers || !folder.includeIds.empty();
}

contracts::DmFolderPayload folderWithChat(const contracts::DmFolderPayload& folder, const QString& id) {
    contracts::DmFolderPayload next = folder;
    if (!listed(folder.includeIds, id)) next.includeIds = folder.includeIds.appended(id);
    next.excludeIds = withoutId(folder.excludeIds, id);
    return next;
}

contracts::DmFolderPayload folderWithoutChat(
    const contracts::DmFolderPayload& folder, const QString& id,
    const std::function<bool(const contracts::DmFolderPayload&)>& stillHolds) {
    contracts::DmFolderPayload next = folder;
    next.includeIds = withoutId(folder.includeIds, id);
    next.pinnedIds = withoutId(folder.pinnedIds, id);
    if (stillHolds && stillHolds(next)) next.excludeIds = next.excludeIds.appended(id);
    return next;
}

contracts::DmFolderPayload folderWithPin(const contracts::DmFolderPayload& folder, const QString& id) {
    contracts::DmFolderPayload next = folderWithChat(folder, id);
    std::vector<QString> pins{id};
    for (const QString& one : folder.pinnedIds) {
        if (one != id) pins.push_back(one);
    }
    next.pinnedIds = json::List<QString>(std::move(pins));
    return next;
}

contracts::DmFolderPayload folderWithoutPin(const contracts::DmFolderPayload& folder, const QString& id) {
    contracts::DmFolderPayload next = folder;
    next.pinnedIds = withoutId(folder.pinnedIds, id);
    return next;
}

json::List<contracts::DmFolderPayload> foldersInOrder(const json::List<contracts::DmFolderPayload>& folders,
                                                      const QStringList& orderedIds) {
    std::map<QString, contracts::DmFolderPayload> byId;
    for (const auto& folder : folders) byId.insert_or_assign(folder.id, folder);
    std::vector<contracts::DmFolderPayload> out;
    for (const QString& id : orderedIds) {
        const auto it = byId.find(id);
        if (it == byId.end()) continue;
        out.push_back(it->second);
        byId.erase(it);
    }
    for (const auto& folder : folders) {
        const auto it = byId.find(folder.id);
        if (it == byId.end()) continue;
        out.push_back(it->second);
        byId.erase(it);
    }
    return json::List<contracts::DmFolderPayload>(std::move(out));
}

}  // namespace talemo::folders
