#pragma once

// What each side of the home sidebar lists: the chats (with the archive and, while searching, friends
// without a chat), the notes-to-self chats and the safes, each cut into the rows shown first, the pinned
// group that can be reordered, and the rows after it.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "core/json/list.h"
#include "features/preferences/local_nicknames.h"

namespace talemo::home {

// The search text as it is matched: trimmed and lower-cased.
QString searchQuery(const QString& text);

// A user matches when the lower-cased user name, or the local nickname given to them, holds the query. The
// display name is not searched. An empty query matches everyone.
bool userMatches(const contracts::UserPayload& user, const QString& query,
                 const preferences::NicknameMap& nicknames);

// The end of the leading run of pinned chats that starts at `from`: the first chat without a pin position
// ends it.
std::size_t pinnedRunEnd(const std::vector<contracts::DmPayload>& chats, std::size_t from = 0);

// The leading chats with the service account, which always sort first and are never reordered; the
// pinned group starts after them.
std::size_t systemRunEnd(const std::vector<contracts::DmPayload>& chats);

struct ChatsSideInput {
    std::vector<contracts::DmPayload> ordered;   // the non-archived chats in display order
    std::vector<contracts::DmPayload> archived;  // the archived chats in display order
    json::List<contracts::UserPayload> friends = {};
    json::List<contracts::DmPayload> allDms = {};  // every chat, archived ones included
    std::optional<QString> selfId = std::nullopt;
    QString query = {};                                  // as searchQuery gives it
    std::optional<QString> folderId = std::nullopt;      // the selected folder tab, while the tabs show
    std::vector<contracts::DmPayload> folderChats = {};  // that folder's chats, in display order
    preferences::NicknameMap nicknames = {};
    bool archiveOpen = false;
};

struct ChatsSide {
    bool searching = false;
    std::optional<QString> folderId;            // the folder listed (none while searching)
    std::vector<contracts::DmPayload> leading;  // service chats at the top, not reorderable
    std::vector<contracts::DmPayload> pinned;   // the pinned group
    std::vector<contracts::DmPayload> rest;     // the chats after the pinned group
    bool archiveRow = false;                    // the row that folds the archive
    int archivedCount = 0;
    std::vector<contracts::DmPayload> archivedShown;  // under the archive row while it is open
    std::vector<contracts::UserPayload> friendResults;
    bool searchEmpty = false;  // searching found neither chats nor friends
    bool folderEmpty = false;  // the selected folder holds no chat
};

ChatsSide chatsSide(const ChatsSideInput& in);

struct FavoritesSide {
    bool starter = false;  // no default chat yet: the row that creates it
    std::optional<contracts::DmPayload> defaultChat;
    std::vector<contracts::DmPayload> pinned;
    std::vector<contracts::DmPayload> rest;
    bool searchEmpty = false;
    bool newRow = false;  // the row that starts a named chat
};

// `name` gives a notes-to-self chat's shown name; `defaultName` is the name of the default chat.
FavoritesSide favoritesSide(const json::List<contracts::DmPayload>& favorites, const QString& query,
                            bool ownIdKnown, const QString& defaultName,
                            const std::function<QString(const contracts::DmPayload&)>& name);

struct SafesSide {
    std::vector<contracts::DmPayload> pinned;
    std::vector<contracts::DmPayload> rest;
};
SafesSide safesSide(const json::List<contracts::DmPayload>& safes);

// The conversation ids of chats, in order.
QStringList idsOf(const std::vector<contracts::DmPayload>& chats);

}  // namespace talemo::home
