// The list rules of the friends screens, without widgets.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"
#include "features/friends/screens/dm_profile_panel.h"
#include "features/friends/screens/friends_rules.h"
#include "features/friends/screens/friends_view.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using contracts::UserPayload;

namespace {

UserPayload user(const QString& id, const QString& name, std::optional<QString> status = std::nullopt,
                 const QString& discriminator = QStringLiteral("0000")) {
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["username"] = name.toStdString();
    json["displayName"] = name.toStdString();
    json["discriminator"] = discriminator.toStdString();
    if (status) json["status"] = status->toStdString();
    return UserPayload::fromJson(json);
}

QStringList names(const std::vector<UserPayload>& users) {
    QStringList out;
    for (const auto& u : users) out << u.username;
    return out;
}

}  // namespace

TEST(FriendsRules, NamesSortByScriptOfTheLanguageThenByLowerCase) {
    const std::vector<UserPayload> people = {user("1", "Zoe"), user("2", "борис"), user("3", "7even"),
                                             user("4", "anna"), user("5", "Алла")};
    EXPECT_EQ(names(friends::orderNewDmFriends(people, {}, "ru", {})),
              (QStringList{"7even", "Алла", "борис", "anna", "Zoe"}));
    EXPECT_EQ(names(friends::orderNewDmFriends(people, {}, "en", {})),
              (QStringList{"7even", "anna", "Zoe", "Алла", "борис"}));
}

TEST(FriendsRules, NewChatOrderRanksVoiceThenPresenceThenNameThenId) {
    const std::vector<UserPayload> people = {user("9", "amy", "offline"), user("8", "bea", "dnd"),
                                             user("7", "cat", "idle"),    user("6", "dan", "online"),
                                             user("5", "zed", "offline"), user("4", "amy", "online"),
                                             user("3", "amy", "online")};
    const auto ordered = friends::orderNewDmFriends(people, {QStringLiteral("5")}, "en", {});
    QStringList ids;
    for (const auto& u : ordered) ids << u.id;
    // zed sits in voice; amy (3) and amy (4) tie on name and sort by id; idle and dnd share a rank.
    EXPECT_EQ(ids, (QStringList{"5", "3", "4", "6", "8", "7", "9"}));
}

TEST(FriendsRules, NewChatFilterTrimsAndMatchesNicknames) {
    const std::vector<UserPayload> people = {user("1", "bob"), user("2", "carol")};
    preferences::NicknameMap nicknames;
    nicknames = nicknames.with(QStringLiteral("2"), QStringLiteral("Bestie"));
    EXPECT_EQ(friends::filterNewDmFriends(people, QStringLiteral("   "), nicknames).size(), 2u);
    EXPECT_EQ(names(friends::filterNewDmFriends(people, QStringLiteral(" BES "), nicknames)),
              QStringList{"carol"});
    EXPECT_EQ(names(friends::filterNewDmFriends(people, QStringLiteral("bes"))), QStringList());
}

TEST(FriendsRules, RosterPutsSeatedPresentFriendsFirstAndKeepsOfflineSeatsOut) {
    const json::List<UserPayload> roster({user("1", "amy", "online"), user("2", "zed", "online"),
                                          user("3", "kim", "idle"), user("4", "lou", "offline"),
                                          user("5", "max", "dnd")});
    std::vector<friends::FriendInVoice> seats = {{user("4", "lou"), "c1", {}, false},
                                                 {user("2", "zed"), "c1", {}, false}};
    const auto online = friends::rosterGroups(roster, seats, false, {}, "en", {});
    QStringList present;
    for (const auto& e : online.present) present << e.name;
    EXPECT_EQ(present, (QStringList{"zed", "amy", "kim", "max"}));
    EXPECT_TRUE(online.present.front().seat.has_value());
    EXPECT_TRUE(online.offline.empty());
    const auto all = friends::rosterGroups(roster, seats, true, {}, "en", {});
    ASSERT_EQ(all.offline.size(), 1u);
    EXPECT_FALSE(all.offline.front().seat.has_value());
}

TEST(FriendsRules, PersonSearchMatchesTagNameAndNickname) {
    const auto bob = user("1", "bob", "online", "4821");
    struct Case {
        const char* query;
        bool matches;
    };
    for (const Case& c : {Case{"#48", true}, Case{"  BOB ", true}, Case{"Bestie", true}, Case{"#0000", false},
                          Case{"carol", false}, Case{"", true}}) {
        EXPECT_EQ(friends::personMatches(bob, QStringLiteral("Bestie"), QString::fromUtf8(c.query)),
                  c.matches)
            << c.query;
    }
    EXPECT_FALSE(friends::personMatches(user("2", "eve", {}, "0000"), "eve", "#00"));
}

TEST(FriendsRules, RefusedRequestsMapToKeysInTableOrder) {
    struct Case {
        const char* message;
        const char* key;
    };
    for (const Case& c : {Case{"Enter the FULL TAG", "friends.error.badTag"},
                          Case{"User not found", "friends.error.userNotFound"},
                          Case{"Request already exists with yourself", "friends.error.self"},
                          Case{"Friend request already exists", "friends.error.alreadyExists"},
                          Case{"User is Not Accepting Friend Requests", "friends.error.notAccepting"},
                          Case{"Username is required", "friends.error.emptyUsername"},
                          Case{"Already friends", "friends.requestFailed"}}) {
        EXPECT_STREQ(friends::friendRequestErrorKey(net::GatewayException(QString::fromUtf8(c.message))),
                     c.key)
            << c.message;
        EXPECT_STREQ(friends::friendRequestErrorKey(
                         std::make_exception_ptr(net::GatewayException(QString::fromUtf8(c.message)))),
                     c.key)
            << c.message;
    }
}

TEST(FriendsRules, ACaughtRequestErrorReadsAsItsExceptionDoes) {
    EXPECT_STREQ(
        friends::friendRequestErrorKey(std::make_exception_ptr(std::runtime_error("User not found"))),
        "friends.error.userNotFound");
    EXPECT_STREQ(friends::friendRequestErrorKey(std::make_exception_ptr(42)), "friends.requestFailed");
    EXPECT_STREQ(friends::friendRequestErrorKey(std::exception_ptr()), "friends.requestFailed");
}

TEST(FriendsRules, HeaderCountsALargePendingBadgeAsThreeDigits) {
    const std::vector<QString> labels = {"Online", "All", "Pending", "Blocked"};
    const qreal at99 =
        friends::desktopHeaderNeeds(friends::HeaderFold::full, labels, 99, "Friends", "Add friend");
    const qreal at150 =
        friends::desktopHeaderNeeds(friends::HeaderFold::full, labels, 150, "Friends", "Add friend");
    const qreal at5 =
        friends::desktopHeaderNeeds(friends::HeaderFold::full, labels, 5, "Friends", "Add friend");
    EXPECT_EQ(at99, at150);
    EXPECT_EQ(at99 - at5, 14);
    EXPECT_EQ(friends::headerFoldFor(10, labels, 0, "Friends", "Add friend"), friends::HeaderFold::bare);
    EXPECT_EQ(friends::headerFoldFor(5000, labels, 0, "Friends", "Add friend"), friends::HeaderFold::full);
    // Each stage needs no more than the one before it.
    qreal last = 1e9;
    for (auto fold :
         {friends::HeaderFold::full, friends::HeaderFold::compactButton, friends::HeaderFold::tightTabs,
          friends::HeaderFold::noTitle, friends::HeaderFold::bare}) {
        const qreal needs = friends::desktopHeaderNeeds(fold, labels, 3, "Friends", "Add friend");
        EXPECT_LE(needs, last);
        last = needs;
    }
}

TEST(FriendsRules, NowCardNamesLine) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    EXPECT_EQ(friends::nowCardNames({}, tr), QString());
    EXPECT_EQ(friends::nowCardNames({"Ada"}, tr), QStringLiteral("Ada"));
    EXPECT_EQ(friends::nowCardNames({"Ada", "anna", "bo", "cy"}, tr),
              tr.t("mobile.now.names.many", {{"a", "Ada"}, {"b", "anna"}, {"n", 2}}));
    EXPECT_NE(friends::nowCardNames({"Ada", "anna", "bo", "cy"}, tr),
              QStringLiteral("mobile.now.names.many"));
}

TEST(FriendsRules, MutualServersFollowTheRailAndUnknownOnesKeepTheirOrder) {
    auto server = [](const char* id) {
        Json json = Json::object();
        json["id"] = id;
        json["name"] = id;
        return contracts::MutualServerPayload::fromJson(json);
    };
    const auto sorted = friends::mutualServersInRailOrder(
        {server("x"), server("b"), server("y"), server("a")}, {QStringLiteral("a"), QStringLiteral("b")});
    QStringList ids;
    for (const auto& s : sorted) ids << s.id;
    EXPECT_EQ(ids, (QStringList{"a", "b", "x", "y"}));
}

// The profile panel's actions in Russian hold words wider than a 60 column ("Позвонить", "уведомления"):
// each column takes its widest word, so labels break between words and none is cut, and the row still fits
// the panel's 260; the English labels keep their even 60.
TEST(DmProfileActions, EveryWordOfALabelFitsItsColumn) {
    const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    const ui::TextStyle style = ui::TextStyle::of(11.5);
    for (const char* language : {"ru", "en"}) {
        for (const bool muted : {false, true}) {
            SCOPED_TRACE(std::string(language) + (muted ? " muted" : ""));
            const i18n::Translator tr(data, QString::fromLatin1(language));
            const QStringList labels{tr.t("friends.action.call"), tr.t("voice.actions.video"),
                                     tr.t(muted ? "chat.action.unmute" : "chat.action.mute"), tr.t("search")};
            const std::vector<int> widths = friends::dmProfileActionWidths(labels);
            ASSERT_EQ(widths.size(), 4u);
            int total = 0;
            for (int i = 0; i < 4; ++i) {
                total += widths[i];
                EXPECT_GE(widths[i], 40);
                for (const QString& word : labels[i].split(u' ', Qt::SkipEmptyParts))
                    EXPECT_LE(std::ceil(ui::measureText(word, style, 0).width()), widths[i])
                        << word.toStdString();
            }
            EXPECT_LE(total + 3 * 6, 260);
            if (QString::fromLatin1(language) == u"en") {
                EXPECT_EQ(widths, std::vector<int>(4, 60));
            }
        }
    }
}
