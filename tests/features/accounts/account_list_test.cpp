// The account list record "accounts.v1": reading rules, writing, and the list operations.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "features/accounts/account_list.h"
#include "features/accounts/accounts_state.h"
#include "features/accounts/auth/auth_sessions.h"

using namespace talemo;
using namespace talemo::accounts;

namespace {

Json entry(const Json& userId, const char* name = "u", const char* jar = "cookies") {
    return Json{{"userId", userId}, {"username", name}, {"discriminator", "0001"}, {"jar", jar}};
}

QStringList idsOf(const AccountList& list) {
    QStringList out;
    for (const auto& a : list.accounts) out << a.userId;
    return out;
}

StoredAccount account(const char* id) {
    return StoredAccount{QString::fromLatin1(id), QStringLiteral("n"), QString(), std::nullopt,
                         QStringLiteral("cookies")};
}

}  // namespace

TEST(AccountList, ReadingRules) {
    struct Case {
        const char* what;
        Json record;
        QStringList ids;
        std::optional<QString> active;
    };
    Json badAvatar = entry("5");
    badAvatar["avatarId"] = 12;
    badAvatar.erase("discriminator");
    const std::vector<Case> cases = {
        {"not an object", Json::array(), {}, std::nullopt},
        {"four entries, the fourth active",
         {{"active", "4"}, {"accounts", {entry("1"), entry("2"), entry("3"), entry("4")}}},
         {"1", "2", "3"},
         std::nullopt},
        {"a repeated id counts once",
         {{"accounts", {entry("1"), entry("1"), entry("2"), entry("3"), entry("4")}}},
         {"1", "2", "3"},
         std::nullopt},
        {"bad ids are dropped, leading zeros kept",
         {{"active", "0007"},
          {"accounts", {entry(7), entry("7a"), entry("123456789012345678901"), entry("0007")}}},
         {"0007"},
         QStringLiteral("0007")},
        {"empty name or jar", {{"accounts", {entry("1", ""), entry("2", "u", "")}}}, {}, std::nullopt},
        {"active names a dropped entry",
         {{"active", "9"}, {"accounts", {entry("1"), entry("9", "")}}},
         {"1"},
         std::nullopt},
        {"accounts missing", {{"active", "1"}}, {}, std::nullopt},
        {"numeric avatar, no discriminator", {{"accounts", {badAvatar}}}, {"5"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const AccountList list = AccountList::fromJson(c.record);
        EXPECT_EQ(idsOf(list), c.ids) << c.what;
        EXPECT_EQ(list.activeId, c.active) << c.what;
    }
    const AccountList kept = AccountList::fromJson({{"accounts", {badAvatar}}});
    EXPECT_EQ(kept.accounts[0].avatarId, std::nullopt);
    EXPECT_EQ(kept.accounts[0].discriminator, QString());
}

TEST(AccountList, WritesAndReadsBack) {
    EXPECT_EQ(AccountList::empty().toJson().dump(), R"({"v":1,"accounts":[]})");
    AccountList list = AccountList::empty().put(account("1")).put(account("2")).activate(QStringLiteral("2"));
    list = list.put(list.byId(QStringLiteral("1"))->copyWith(QStringLiteral("av"), std::nullopt));
    EXPECT_EQ(
        list.toJson().dump(),
        R"({"v":1,"active":"2","accounts":[{"userId":"1","username":"n","discriminator":"","avatarId":"av","jar":"cookies"},)"
        R"({"userId":"2","username":"n","discriminator":"","jar":"cookies"}]})");
    EXPECT_EQ(AccountList::fromJson(json::parseJson(list.toJson().dump())), list);
}

TEST(AccountList, Operations) {
    const AccountList list = AccountList::empty()
                                 .put(account("1"))
                                 .put(account("2"))
                                 .put(account("3"))
                                 .activate(QStringLiteral("2"));
    StoredAccount renamed = account("1");
    renamed.username = QStringLiteral("renamed");
    EXPECT_EQ(idsOf(list.put(renamed)), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(list.put(renamed).activeId, QStringLiteral("2"));
    EXPECT_EQ(list.without(QStringLiteral("2")).activeId, std::nullopt);
    EXPECT_EQ(list.without(QStringLiteral("3")).activeId, QStringLiteral("2"));
    EXPECT_EQ(list.others().size(), 2u);
    EXPECT_EQ(list.activate(std::nullopt).others().size(), 3u);
    // A null avatar keeps the stored one.
    StoredAccount withAvatar = account("1").copyWith(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(withAvatar.copyWith(std::nullopt, QStringLiteral("x")).avatarId, QStringLiteral("a"));
}

TEST(AccountsState, OthersUnreadAndFull) {
    AccountsState s;
    s.list = AccountList::empty().put(account("1")).put(account("2")).activate(QStringLiteral("1"));
    s.unread = {{QStringLiteral("1"), 5}, {QStringLiteral("2"), 3}};
    EXPECT_EQ(s.othersUnread(), 3);
    EXPECT_FALSE(s.full());
    s.list = s.list.put(account("3"));
    EXPECT_TRUE(s.full());
}

TEST(SessionLastSeen, Units) {
    const auto now = json::Instant::parse(u"2027-03-05T12:00:00Z");
    const std::vector<std::pair<const char*, std::optional<accounts::SessionLastSeen>>> cases = {
        {"2027-03-05T11:59:01Z", accounts::SessionLastSeen{0, "justNow"}},
        {"2027-03-05T13:00:00Z", accounts::SessionLastSeen{0, "justNow"}},
        {"2027-03-05T11:01:00Z", accounts::SessionLastSeen{59, "minutes"}},
        {"2027-03-04T12:01:00Z", accounts::SessionLastSeen{23, "hours"}},
        {"2027-03-04T12:00:00Z", accounts::SessionLastSeen{1, "days"}},
        {"2027-03-03T11:00:00Z", accounts::SessionLastSeen{2, "days"}},
        {"yesterday", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(accounts::sessionLastSeen(QString::fromLatin1(text), now), expected) << text;
    }
    EXPECT_EQ(accounts::sessionLastSeen(std::nullopt, now), std::nullopt);
}
