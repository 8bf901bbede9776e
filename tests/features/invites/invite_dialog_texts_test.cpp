// Who the invite dialog offers a link to, the line that tells how long a link lives and how often it may be
// used, and the cells of the invites table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include "core/i18n/i18n_data.h"
#include "features/invites/screens/invite_dialog.h"

using namespace talemo;
using namespace talemo::invites;

namespace {

i18n::Translator english() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

contracts::UserPayload user(const char* id, const char* username, const char* display,
                            Json extra = Json::object()) {
    Json j{{"id", id}, {"username", username}, {"displayName", display}};
    j.update(extra);
    return contracts::UserPayload::fromJson(j);
}

contracts::DmPayload dm(const contracts::UserPayload& with) {
    contracts::DmPayload d;
    d.conversationId = QStringLiteral("dm-") + with.id;
    d.user = with;
    return d;
}

QStringList ids(const std::vector<contracts::UserPayload>& people) {
    QStringList out;
    for (const auto& p : people) out.append(p.id);
    return out;
}

}  // namespace

TEST(InviteRecipients, ChatPartnersFirstThenFriendsByNameEachOnceAndNoneWhoCannotJoin) {
    const auto vera = user("3", "vera", "Vera"), boris = user("2", "Boris", "Boris B"),
               alice = user("4", "alice", "Alice"), me = user("1", "anna", "Anna"),
               member = user("5", "max", "Max"), bot = user("6", "system", "System", {{"system", true}}),
               gone = user("7", "Удалённый аккаунт", "Deleted"),
               erased = user("8", "x", "X", {{"deleted", true}});
    const std::vector<contracts::DmPayload> dms{dm(vera), dm(me), dm(bot), dm(gone)};
    const std::vector<contracts::UserPayload> friends{boris, vera, alice, member, erased};
    const auto offered =
        inviteRecipients(dms, friends, {}, {QStringLiteral("5")}, QString(), QStringLiteral("1"));
    EXPECT_EQ(ids(offered), (QStringList{"3", "4", "2"}));
}

TEST(InviteRecipients, LeavesOutThePeopleTheUserBlocked) {
    const auto vera = user("3", "vera", "Vera"), boris = user("2", "boris", "Boris"),
               mallory = user("9", "mallory", "Mallory");
    const std::vector<contracts::DmPayload> dms{dm(mallory), dm(vera)};
    const std::vector<contracts::UserPayload> friends{boris, mallory};
    EXPECT_EQ(ids(inviteRecipients(dms, friends, {}, {}, QString(), std::nullopt, {QStringLiteral("9")})),
              (QStringList{"3", "2"}));
    EXPECT_EQ(ids(inviteRecipients(dms, friends, {}, {}, QStringLiteral("mal"), std::nullopt,
                                   {QStringLiteral("9")})),
              QStringList{});
}

TEST(InviteRecipients, SearchMatchesUserNameDisplayNameOrOwnNicknameInAnyCase) {
    const auto boris = user("2", "boris", "Boris"), vera = user("3", "vera", "Vera"),
               alice = user("4", "alice", "Alice");
    const preferences::NicknameMap nicknames({{QStringLiteral("4"), QStringLiteral("Sister")}});
    const std::vector<contracts::UserPayload> friends{boris, vera, alice};
    struct Case {
        const char* search;
        QStringList expected;
    };
    for (const Case& c :
         std::vector<Case>{{"  BOR ", {"2"}}, {"sis", {"4"}}, {"er", {"4", "3"}}, {"zzz", {}}}) {
        EXPECT_EQ(
            ids(inviteRecipients({}, friends, nicknames, {}, QString::fromUtf8(c.search), std::nullopt)),
            c.expected)
            << c.search;
    }
    // A person once dropped by the search is not taken later as a friend.
    EXPECT_EQ(
        ids(inviteRecipients({dm(vera)}, friends, nicknames, {}, QStringLiteral("boris"), std::nullopt)),
        QStringList{"2"});
}

TEST(InviteHint, TellsTheLifetimeAndOnlyALimitThatExists) {
    const i18n::Translator en = english();
    EXPECT_EQ(inviteHintText(en, std::nullopt, std::nullopt), en.t("invite.hint.never"));
    EXPECT_EQ(inviteHintText(en, 168, std::nullopt),
              en.t("invite.hint.expires", {{"expiry", en.t("inviteExpiry7d")}}));
    EXPECT_EQ(inviteHintText(en, 0.5, 1), en.t("invite.hint.expires", {{"expiry", en.t("inviteExpiry30m")}}) +
                                              QLatin1Char(' ') +
                                              en.t("invite.hint.uses", {{"uses", en.t("inviteUses1")}}));
    struct Case {
        std::optional<double> hours;
        const char* key;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, "inviteNever"},
                                           {1, "inviteExpiry1h"},
                                           {6, "inviteExpiry6h"},
                                           {12, "inviteExpiry12h"},
                                           {24, "inviteExpiry1d"},
                                           {72, "inviteExpiry7d"}})
        EXPECT_EQ(inviteExpiryLabel(en, c.hours), en.t(c.key)) << c.key;
    EXPECT_EQ(inviteUsesLabel(en, std::nullopt), en.t("inviteNoLimit"));
    EXPECT_EQ(inviteUsesLabel(en, 25), en.t("inviteUsesN", {{"n", "25"}}));
}
