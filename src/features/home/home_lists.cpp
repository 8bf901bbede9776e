#include "features/home/home_lists.h"

#include <QSet>

namespace talemo::home {

using contracts::DmPayload;
using contracts::UserPayload;

QString searchQuery(const QString& text) {
    return text.trimmed().toLower();
}

bool userMatches(const UserPayload& user, const QString& query, const preferences::NicknameMap& nicknames) {
    if (query.isEmpty()) return true;
    if (user.username.toLower().contains(query)) return true;
    const QString* nickname = nicknames.find(QString(user.id));
    return nickname && !nickname->isEmpty() && nickname->toLower().contains(query);
}

std::size_t pinnedRunEnd(const std::vector<DmPayload>& chats, std::size_t from) {
    std::size_t end = from;
    while (end < chats.size() && chats[end].pinPosition.has_value()) ++end;
    return end;
}

std::size_t systemRunEnd(const std::vector<DmPayload>& chats) {
    std::size_t end = 0;
    while (end < chats.size() && chats[end].user.system) ++end;
    return end;
}

namespace {

// Cuts a list into the service chats at its top, the pinned group after them and the rest.
void cut(const std::vector<DmPayload>& list, bool grouped, ChatsSide& out) {
    std::size_t start = 0;
    std::size_t pinnedEnd = 0;
    if (grouped) {
        start = systemRunEnd(list);
        pinnedEnd = pinnedRunEnd(list, start);
    }
    out.leading.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(start));
    out.pinned.assign(list.begin() + static_cast<std::ptrdiff_t>(start),
                      list.begin() + static_cast<std::ptrdiff_t>(pinnedEnd));
    out.rest.assign(list.begin() + static_cast<std::ptrdiff_t>(pinnedEnd), list.end());
}

}  // namespace

ChatsSide chatsSide(const ChatsSideInput& in) {
    ChatsSide out;
    out.searching = !in.query.isEmpty();
    out.folderId = out.searching ? std::nullopt : in.folderId;
    if (out.folderId) {
        out.folderEmpty = in.folderChats.empty();
        cut(in.folderChats, true, out);
        return out;
    }
    std::vector<DmPayload> list;
    list.reserve(in.ordered.size() + (out.searching ? in.archived.size() : 0));
    auto take = [&](const std::vector<DmPayload>& chats) {
        for (const DmPayload& dm : chats) {
            if (in.selfId && dm.user.id == *in.selfId) continue;
            if (!userMatches(dm.user, in.query, in.nicknames)) continue;
            list.push_back(dm);
        }
    };
    take(in.ordered);
    if (out.searching) take(in.archived);
    cut(list, !out.searching, out);

    if (out.searching) {
        QSet<QString> withChat;
        for (const DmPayload& dm : in.allDms) withChat.insert(dm.user.id);
        for (const UserPayload& user : in.friends) {
            if (withChat.contains(user.id)) continue;
            if (userMatches(user, in.query, in.nicknames)) out.friendResults.push_back(user);
        }
        out.searchEmpty = list.empty() && out.friendResults.empty();
        return out;
    }
    out.archivedCount = static_cast<int>(in.archived.size());
    out.archiveRow = out.archivedCount > 0;
    if (out.archiveRow && in.archiveOpen) out.archivedShown = in.archived;
    return out;
}

FavoritesSide favoritesSide(const json::List<DmPayload>& favorites, const QString& query, bool ownIdKnown,
                            const QString& defaultName,
                            const std::function<QString(const DmPayload&)>& name) {
    FavoritesSide out;
    const bool searching = !query.isEmpty();
    std::vector<DmPayload> named;
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        const DmPayload& dm = favorites[i];
        const bool untitled = !dm.title || dm.title->isEmpty();
        if (i == 0 && untitled) {
            out.defaultChat = dm;
        } else if (!untitled) {
            named.push_back(dm);
        }
    }
    bool topShown = false;
    if (!out.defaultChat && ownIdKnown) {
        out.starter = !searching || defaultName.toLower().contains(query);
        topShown = out.starter;
    } else if (out.defaultChat) {
        if (searching && !name(*out.defaultChat).toLower().contains(query)) out.defaultChat.reset();
        topShown = out.defaultChat.has_value();
    }
    const std::size_t pinnedEnd = searching ? 0 : pinnedRunEnd(named);
    out.pinned.assign(named.begin(), named.begin() + static_cast<std::ptrdiff_t>(pinnedEnd));
    for (std::size_t i = pinnedEnd; i < named.size(); ++i) {
        if (!searching || name(named[i]).toLower().contains(query)) out.rest.push_back(named[i]);
    }
    out.searchEmpty = searching && !topShown && out.rest.empty();
    out.newRow = !searching;
    return out;
}

SafesSide safesSide(const json::List<DmPayload>& safes) {
    SafesSide out;
    const std::vector<DmPayload> list(safes.begin(), safes.end());
    const std::size_t end = pinnedRunEnd(list);
    out.pinned.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(end));
    out.rest.assign(list.begin() + static_cast<std::ptrdiff_t>(end), list.end());
    return out;
}

QStringList idsOf(const std::vector<DmPayload>& chats) {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(chats.size()));
    for (const DmPayload& dm : chats) ids.append(dm.conversationId);
    return ids;
}

}  // namespace talemo::home
