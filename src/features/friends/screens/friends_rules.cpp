#include "features/friends/screens/friends_rules.h"

#include <algorithm>

#include "core/contracts/user_tag.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"
#include "shared/error_texts/refusal_texts.h"

namespace talemo::friends {

using contracts::UserPayload;

namespace {

// 0 for a name that begins with neither script, 1 for the language's own script, 2 for the other.
int scriptOf(const QString& name, const QString& language) {
    if (name.isEmpty()) return 0;
    const QString lower = name.toLower();
    const char32_t first = lower.toUcs4().value(0);
    const bool cyrillic = first >= 0x0400 && first <= 0x04FF;
    const bool latin = first >= U'a' && first <= U'z';
    if (!cyrillic && !latin) return 0;
    const bool ownIsCyrillic = language == QLatin1String("ru");
    return cyrillic == ownIsCyrillic ? 1 : 2;
}

int presenceRank(const std::optional<QString>& status) {
    if (status == QLatin1String("online")) return 1;
    if (status == QLatin1String("idle") || status == QLatin1String("dnd")) return 2;
    return 3;
}

}  // namespace

int compareNames(const QString& a, const QString& b, const QString& language) {
    const int sa = scriptOf(a, language);
    const int sb = scriptOf(b, language);
    if (sa != sb) return sa < sb ? -1 : 1;
    return QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive);
}

QString localNameOf(const UserPayload& user, const preferences::NicknameMap& nicknames) {
    const auto nickname = nicknames.value(QString(user.id));
    if (nickname && !nickname->isEmpty()) return *nickname;
    return user.username;
}

std::vector<UserPayload> filterNewDmFriends(const std::vector<UserPayload>& friends, const QString& query,
                                            const preferences::NicknameMap& nicknames) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return friends;
    std::vector<UserPayload> out;
    for (const auto& user : friends) {
        const auto nickname = nicknames.value(QString(user.id));
        if (user.username.toLower().contains(q) || (nickname && nickname->toLower().contains(q))) {
            out.push_back(user);
        }
    }
    return out;
}

std::vector<UserPayload> orderNewDmFriends(std::vector<UserPayload> friends, const QSet<QString>& voiceIds,
                                           const QString& language,
                                           const preferences::NicknameMap& nicknames) {
    auto rank = [&](const UserPayload& user) {
        return voiceIds.contains(user.id) ? 0 : presenceRank(user.status);
    };
    std::stable_sort(friends.begin(), friends.end(), [&](const UserPayload& a, const UserPayload& b) {
        const int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        const int byName = compareNames(localNameOf(a, nicknames), localNameOf(b, nicknames), language);
        if (byName != 0) return byName < 0;
        return QString::compare(a.id, b.id, Qt::CaseSensitive) < 0;
    });
    return friends;
}

bool isPresent(const std::optional<QString>& status) {
    return presenceRank(status) < 3;
}

bool personMatches(const UserPayload& user, const QString& displayName, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    return displayName.toLower().contains(q) || user.username.toLower().contains(q) ||
           contracts::userTag(user.username, user.discriminator).toLower().contains(q);
}

RosterGroups rosterGroups(const json::List<UserPayload>& friends, const std::vector<FriendInVoice>& seats,
                          bool all, const QString& query, const QString& language,
                          const preferences::NicknameMap& nicknames) {
    auto entryOf = [&](const UserPayload& user, std::optional<FriendInVoice> seat) {
        return RosterEntry{user, localNameOf(user, nicknames), std::move(seat)};
    };
    auto byName = [&](const RosterEntry& a, const RosterEntry& b) {
        return compareNames(a.name, b.name, language) < 0;
    };
    QSet<QString> rosterIds;
    for (const auto& user : friends) rosterIds.insert(user.id);

    RosterGroups groups;
    QSet<QString> taken;
    for (const auto& seat : seats) {
        if (taken.contains(seat.user.id) || !rosterIds.contains(seat.user.id)) continue;
        for (const auto& user : friends) {
            if (user.id != seat.user.id || !isPresent(user.status)) continue;
            groups.present.push_back(entryOf(user, seat));
            taken.insert(user.id);
            break;
        }
    }
    for (const char* status : {"online", "idle", "dnd"}) {
        std::vector<RosterEntry> band;
        for (const auto& user : friends) {
            if (!taken.contains(user.id) && user.status == QLatin1String(status)) {
                band.push_back(entryOf(user, std::nullopt));
            }
        }
        std::stable_sort(band.begin(), band.end(), byName);
        groups.present.insert(groups.present.end(), band.begin(), band.end());
    }
    if (all) {
        for (const auto& user : friends) {
            if (!isPresent(user.status)) groups.offline.push_back(entryOf(user, std::nullopt));
        }
        std::stable_sort(groups.offline.begin(), groups.offline.end(), byName);
    }
    auto keep = [&](std::vector<RosterEntry>& list) {
        std::erase_if(list, [&](const RosterEntry& e) { return !personMatches(e.user, e.name, query); });
    };
    keep(groups.present);
    keep(groups.offline);
    return groups;
}

namespace {
// The key of a friend request's refusal text; an empty text (no standard exception) matches no phrase.
const char* friendRequestKeyOf(const QString& refusal) {
    const QString message = refusal.toLower();
    static const std::pair<const char*, const char*> table[] = {
        {"full tag", i18n::trKey("friends.error.badTag")},
        {"user not found", i18n::trKey("friends.error.userNotFound")},
        {"yourself", i18n::trKey("friends.error.self")},
        {"already exists", i18n::trKey("friends.error.alreadyExists")},
        {"not accepting friend requests", i18n::trKey("friends.error.notAccepting")},
        {"username is required", i18n::trKey("friends.error.emptyUsername")},
    };
    for (const auto& [phrase, key] : table) {
        if (message.contains(QLatin1String(phrase))) return key;
    }
    return i18n::trKey("friends.requestFailed");
}
}  // namespace

const char* friendRequestErrorKey(const std::exception& error) {
    return friendRequestKeyOf(net::refusalCode(error));
}

const char* friendRequestErrorKey(const std::exception_ptr& error) {
    return friendRequestKeyOf(net::refusalCode(error, QString()));
}

namespace {
// An exception or a caught error: the refusal texts read both alike.
template <class Error>
QString refusalExplained(const i18n::Translator& tr, const Error& error, const char* fallbackKey) {
    if (auto quarantine = error_texts::quarantineErrorText(tr, error)) return *quarantine;
    if (const char* key = error_texts::privacyGateErrorKey(error)) return tr.t(key);
    return tr.t(fallbackKey);
}
}  // namespace

QString refusalExplanation(const i18n::Translator& tr, const std::exception& error, const char* fallbackKey) {
    return refusalExplained(tr, error, fallbackKey);
}

QString refusalExplanation(const i18n::Translator& tr, const std::exception_ptr& error,
                           const char* fallbackKey) {
    return refusalExplained(tr, error, fallbackKey);
}

QString nowCardNames(const QStringList& names, const i18n::Translator& tr) {
    if (names.isEmpty()) return {};
    if (names.size() == 1) return names.front();
    if (names.size() == 2) return tr.t("mobile.now.names.two", {{"a", names[0]}, {"b", names[1]}});
    return tr.t("mobile.now.names.many",
                {{"a", names[0]}, {"b", names[1]}, {"n", static_cast<int>(names.size()) - 2}});
}

}  // namespace talemo::friends
