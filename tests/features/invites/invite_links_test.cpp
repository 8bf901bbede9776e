// What counts as an invite: typed text, clicked links and message text, as tables.
#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "example_site_config.h"
#include "features/invites/invite_links.h"

using namespace talemo;
using namespace talemo::invites;

namespace {

class InviteLinksTest : public test::ExampleSiteTest {};

const QString code32 = QString(32, QLatin1Char('a'));
const QString code33 = QString(33, QLatin1Char('a'));

}  // namespace

TEST_F(InviteLinksTest, TypedTextAndLinks) {
    struct Case {
        QString text;
        std::optional<QString> code;
    };
    const QString longQuery = QStringLiteral("talemo://invite/AbC?x=") + QString(500, QLatin1Char('q'));
    const std::vector<Case> cases = {
        {"K7Q2", "K7Q2"},
        {"  <TALEMO://INVITE/AbC/?from=chat#top>  ", "AbC"},
        {"talemo://invite/AbC/", "AbC"},
        {"https://elsewhere.example/invite/Zz9", "Zz9"},
        {"elsewhere.example/invite/Zz9", "Zz9"},
        {"http://talemo.example/invite/Zz9?ref=1", "Zz9"},
        {"https://talemo.example/join?invite=Q-1", "Q-1"},
        {"https://talemo.example/join?other=Q1", std::nullopt},  // tested whole, and fails
        {code32, code32},
        {code33, std::nullopt},
        {"-abc", std::nullopt},
        {"abc-", std::nullopt},
        {"a_b", std::nullopt},
        {"", std::nullopt},
        {"<>", std::nullopt},
        {longQuery, std::nullopt},
        {"talemo://invite/a/b", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(inviteCodeFrom(c.text), c.code) << c.text.left(80).toStdString();
}

TEST_F(InviteLinksTest, ClickedLinksCountOnlyOnOwnHosts) {
    struct Case {
        QString href;
        std::optional<QString> code;
    };
    const std::vector<Case> cases = {
        {"talemo://invite/WORKSHOP", "WORKSHOP"},
        {"Talemo://Invite/WorkShop?x#y", "WorkShop"},
        {"https://talemo.example/invite/K7Q2", "K7Q2"},
        {"https://www.talemo.example/invite/K7Q2/", "K7Q2"},
        {"http://API.talemo.example/invite/K7Q2", "K7Q2"},
        {"https://elsewhere.example/invite/K7Q2", std::nullopt},
        {"https://talemo.example/invite/K7Q2/more", std::nullopt},
        {"https://talemo.example/Invite/K7Q2", std::nullopt},
        {"https://talemo.example/join?invite=K7Q2", std::nullopt},
        {"ftp://talemo.example/invite/K7Q2", std::nullopt},
        {"talemo://invite/a_b", std::nullopt},
        {"talemo://invite/" + code33, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(inviteCodeFromHref(c.href), c.code) << c.href.toStdString();
    EXPECT_EQ(inviteHosts(), (QSet<QString>{"talemo.example", "www.talemo.example", "api.talemo.example",
                                            "www.api.talemo.example"}));
}

TEST_F(InviteLinksTest, CodesInAMessage) {
    struct Case {
        QString text;
        QStringList codes;
    };
    const std::vector<Case> cases = {
        {"talemo://invite/A talemo://invite/B https://talemo.example/invite/C talemo://invite/D",
         {"A", "B", "C"}},
        {"talemo://invite/abc and talemo://invite/ABC", {"abc"}},
        {"(see https://talemo.example/invite/Garden). Then", {"Garden"}},
        {"`talemo://invite/A` ```\ntalemo://invite/B\n``` talemo://invite/C", {"C"}},
        {"https://elsewhere.example/invite/A", {}},
        {"invite/ABC talemo:/invite/X", {}},
        {"<talemo://invite/Q> \"talemo://invite/R\"", {"Q", "R"}},
        // A fence that never closes hides nothing; a code span stops at a line break.
        {"``` talemo://invite/A", {"A"}},
        {"`talemo://invite/A\ntalemo://invite/B` talemo://invite/C`", {"A", "B"}},
        {"`` talemo://invite/A ``", {"A"}},
        // The scheme in any case, glued to what stands before it; nothing after "://" is no link.
        {"seeTALEMO://invite/Up xhttps://talemo.example/invite/Web", {"Up", "Web"}},
        {"https:// talemo://invite/", {}},
        // A link runs over a second "://" and ends at white space of any kind.
        {"talemo://invite/A://talemo://invite/B\u00a0talemo://invite/C", {"C"}},
        {"talemo://invite/Run?!:;) next", {"Run"}},
        {"an invite without a link", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(inviteCodesIn(c.text), c.codes) << c.text.toStdString();
}

TEST_F(InviteLinksTest, AnOutsideLinkNeverGivesABareCode) {
    EXPECT_FALSE(looksLikeInvite(QStringLiteral("K7Q2")));
    EXPECT_TRUE(looksLikeInvite(QStringLiteral("talemo://invite/K7Q2")));
    EXPECT_TRUE(looksLikeInvite(QStringLiteral("talemo://open?invite=K7Q2")));
}
