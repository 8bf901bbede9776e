// The profile-link catalogue and the link forms of the app, as tables.
#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "example_site_config.h"
#include "features/accounts/profile/pending_profile.h"
#include "features/accounts/profile/profile_links.h"

using namespace talemo;
using namespace talemo::accounts;
using S = contracts::ProfileLinkService;

namespace {

class ProfileLinksTest : public test::ExampleSiteTest {};

}  // namespace

TEST_F(ProfileLinksTest, NormaliseValidateAndOpen) {
    struct Case {
        S service;
        QString typed;
        QString handle;
        bool valid;
        QString href;
    };
    const std::vector<Case> cases = {
        {S::youtube, "https://www.youtube.com/@Name/", "Name", true, "https://youtube.com/@Name"},
        {S::youtube, "@Name", "Name", true, "https://youtube.com/@Name"},
        {S::steam, "76561198000000000", "76561198000000000", true,
         "https://steamcommunity.com/profiles/76561198000000000"},
        {S::steam, "7656119800000000", "7656119800000000", true,
         "https://steamcommunity.com/id/7656119800000000"},
        {S::steam, "https://steamcommunity.com/profiles/76561198000000000/", "76561198000000000", true,
         "https://steamcommunity.com/profiles/76561198000000000"},
        {S::github, "http://github.com/octo-cat", "octo-cat", true, "https://github.com/octo-cat"},
        {S::telegram, "t.me/abc", "abc", false, "https://t.me/abc"},
        {S::site, "example.org", "https://example.org", true, "https://example.org"},
        {S::site, "HTTPS://example.org", "https://example.org", true, "https://example.org"},
        {S::site, "http://example.org", "http://example.org", false, "http://example.org"},
        {S::site, "https://localhost", "https://localhost", false, "https://localhost"},
        {S::site, "https://exa mple.org", "https://exa mple.org", false, "https://exa mple.org"},
    };
    for (const auto& c : cases) {
        const QString handle = normalizeHandle(c.service, c.typed);
        EXPECT_EQ(handle, c.handle) << c.typed.toStdString();
        EXPECT_EQ(validHandle(c.service, handle), c.valid) << c.typed.toStdString();
        EXPECT_EQ(href(c.service, handle), c.href) << c.typed.toStdString();
    }
    const QString long200 = QStringLiteral("https://example.org/") + QString(180, QLatin1Char('a'));
    EXPECT_EQ(long200.size(), 200);
    EXPECT_TRUE(validHandle(S::site, long200));
    EXPECT_FALSE(validHandle(S::site, long200 + QLatin1Char('g')));
    EXPECT_EQ(linkName({S::youtube, QStringLiteral("Name")}), QStringLiteral("@Name"));
    EXPECT_EQ(linkName({S::site, QStringLiteral("https://example.org/")}), QStringLiteral("example.org"));
}

TEST_F(ProfileLinksTest, LinkForms) {
    const std::vector<std::pair<QString, std::optional<QString>>> hrefs = {
        {"talemo://u/123/?x=1", "123"},
        {"TALEMO://u/123#top", "123"},
        {"talemo://u/" + QString(21, QLatin1Char('1')), std::nullopt},
        {"https://talemo.example/u/123/", "123"},
        {"https://www.api.talemo.example/u/7", "7"},
        {"https://elsewhere.example/u/123", std::nullopt},
        {"https://talemo.example/u/123/more", std::nullopt},
    };
    for (const auto& [text, id] : hrefs) EXPECT_EQ(profileIdFromHref(text), id) << text.toStdString();

    EXPECT_EQ(
        profileIdsIn(QStringLiteral("see `talemo://u/1` and ```\ntalemo://u/2\n``` and talemo://u/5).")),
        QStringList{QStringLiteral("5")});
    EXPECT_EQ(
        profileIdsIn(QStringLiteral("talemo://u/1 talemo://u/1 talemo://u/2 talemo://u/3 talemo://u/4")),
        (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(profileIdsIn(QStringLiteral("no links here")).isEmpty());

    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> launches = {
        {QStringLiteral("talemo://open?user=42"), "42"},
        {QStringLiteral("https://anything.example/x?user=42"), "42"},
        {QStringLiteral("talemo://open?user=4a2"), std::nullopt},
        {QStringLiteral("user=42"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("talemo://open?user=1&pad=") + QString(500, QLatin1Char('x')), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, id] : launches) EXPECT_EQ(profileIdFromLaunch(text), id);

    EXPECT_EQ(profileUrl(QStringLiteral("9")), QStringLiteral("https://talemo.example/u/9"));
}

TEST_F(ProfileLinksTest, ContactMessages) {
    const QString link = QStringLiteral("https://talemo.example/u/77");
    EXPECT_EQ(contactOnlyId(QStringLiteral("  ") + link + QStringLiteral(" "), false, false, false),
              QStringLiteral("77"));
    EXPECT_EQ(contactOnlyId(link + QStringLiteral(" hi"), false, false, false), std::nullopt);
    EXPECT_EQ(contactOnlyId(link, false, true, false), std::nullopt);
    EXPECT_EQ(contactOnlyId(link, true, false, false), std::nullopt);
    EXPECT_EQ(contactOnlyId(link, false, false, true), std::nullopt);
}
