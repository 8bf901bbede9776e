#pragma once

// The list rules of the friends screens: how names compare across scripts, how the new-chat dialog filters
// and orders friends, how the roster splits into present and offline friends, how a refused friend request
// is explained, and the names line of a now card.

#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/json/list.h"
#include "features/friends/peer_voice.h"
#include "features/preferences/local_nicknames.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::friends {

// Names that begin with neither a Latin nor a Cyrillic letter first, then the language's own script
// (Cyrillic for "ru", Latin otherwise), then the other; within a script the lower-cased names in code-unit
// order. Negative, zero or positive.
int compareNames(const QString& a, const QString& b, const QString& language);

// The local nickname the user gave the person, else the user name.
QString localNameOf(const contracts::UserPayload& user, const preferences::NicknameMap& nicknames);

// The friends whose user name, or local nickname, holds the trimmed, lower-cased query; all of them for an
// empty query.
std::vector<contracts::UserPayload> filterNewDmFriends(const std::vector<contracts::UserPayload>& friends,
                                                       const QString& query,
                                                       const preferences::NicknameMap& nicknames = {});
// In voice first, then online, then idle or busy, then the rest; by name within a rank, then by id.
std::vector<contracts::UserPayload> orderNewDmFriends(std::vector<contracts::UserPayload> friends,
                                                      const QSet<QString>& voiceIds, const QString& language,
                                                      const preferences::NicknameMap& nicknames);

// "online", "idle" and "dnd" count as present.
bool isPresent(const std::optional<QString>& status);

// Whether the trimmed, lower-cased query is in the display name, the user name or the user tag.
bool personMatches(const contracts::UserPayload& user, const QString& displayName, const QString& query);

struct RosterEntry {
    contracts::UserPayload user;
    QString name;  // the display name
    std::optional<FriendInVoice> seat;
    bool operator==(const RosterEntry&) const = default;
};
struct RosterGroups {
    std::vector<RosterEntry> present;
    std::vector<RosterEntry> offline;  // always empty on the online tab
    bool operator==(const RosterGroups&) const = default;
};
// The roster of the online tab (`all` false) or the all tab: present friends in voice (in the seats'
// order), then online, idle and busy ones by name; on the all tab the offline friends by name; both
// filtered by the query.
RosterGroups rosterGroups(const json::List<contracts::UserPayload>& friends,
                          const std::vector<FriendInVoice>& seats, bool all, const QString& query,
                          const QString& language, const preferences::NicknameMap& nicknames);

// The translation key that explains a refused friend request.
const char* friendRequestErrorKey(const std::exception& error);
// The same of a caught error; "friends.requestFailed" for an error that is no standard exception.
const char* friendRequestErrorKey(const std::exception_ptr& error);

// The text of a refused action: the quarantine text with its time left, else the translation of the privacy
// refusal's key, else the translation of `fallbackKey`.
QString refusalExplanation(const i18n::Translator& tr, const std::exception& error, const char* fallbackKey);
// The same of a caught error; the translation of `fallbackKey` for an error that is no standard exception.
QString refusalExplanation(const i18n::Translator& tr, const std::exception_ptr& error,
                           const char* fallbackKey);

// One name, two names joined, or the first two and the number of the others.
QString nowCardNames(const QStringList& names, const i18n::Translator& tr);

}  // namespace talemo::friends
