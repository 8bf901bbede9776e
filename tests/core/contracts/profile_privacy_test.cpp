// Profiles with their links, the profile editor's draft, and the privacy settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/privacy.gen.h"
#include "core/contracts/profile.gen.h"
#include "core/json/codec.h"
#include "core/json/failures.h"
#include "record_checks.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

TEST(UserProfilePayload, KeepsOnlyTheLinksItCanRead) {
    using S = ProfileLinkService;
    struct Link {
        S service;
        const char* handle;
    };
    struct Case {
        const char* links;  // the "links" value; null: the key is absent
        bool none;          // the links are none
        std::vector<Link> expected;
    };
    const Case cases[] = {
        {nullptr, true, {}},
        {"null", true, {}},
        {R"({"service": "steam", "handle": "a"})", true, {}},
        {R"("steam")", true, {}},
        {"3", true, {}},
        {"[]", false, {}},
        {"[1, 2]", false, {}},
        {R"([{"service": "Steam", "handle": "a"}, {"service": "vk", "handle": "b"}])", false, {{S::vk, "b"}}},
        {R"([{"service": "myspace", "handle": "a"}, {"service": "site", "handle": " https://x "}])",
         false,
         {{S::site, " https://x "}}},
        {R"([{"service": "github", "handle": 5}, {"service": 1, "handle": "x"}, {"handle": "x"},
             {"service": "github"}, {"service": "github", "handle": null}, "github"])",
         false,
         {}},
        {R"([{"service": "twitch", "handle": "a"}, {"service": "twitch", "handle": ""}])",
         false,
         {{S::twitch, "a"}, {S::twitch, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.links == nullptr ? "absent" : c.links);
        Json input = parseJson(R"({"userId": "u"})");
        if (c.links != nullptr) input["links"] = parseJson(c.links);
        const UserProfilePayload profile = UserProfilePayload::fromJson(input);
        ASSERT_EQ(!profile.links.has_value(), c.none);
        if (c.none) {
            EXPECT_TRUE(profile.toJson().at("links").is_null());
            continue;
        }
        ASSERT_EQ(profile.links->size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ((*profile.links)[i].service, c.expected[i].service);
            EXPECT_EQ((*profile.links)[i].handle, QString::fromUtf8(c.expected[i].handle));
        }
    }
    EXPECT_FALSE(UserProfilePayload::linksFromJson(nullptr).has_value());
    EXPECT_THROW(UserProfilePayload::fromJson(parseJson(R"({"about": "hi"})")), TypeFailure);
    EXPECT_THROW(UserProfilePayload::fromJson(parseJson(R"({"userId": "u", "about": 1})")), TypeFailure);
}

TEST(UserProfilePayload, WritesLinksAsServiceAndHandle) {
    const UserProfilePayload profile{
        .userId = QStringLiteral("u"),
        .links = talemo::json::List<ProfileLinkPayload>{
            ProfileLinkPayload{.service = ProfileLinkService::youtube, .handle = QStringLiteral("me")}}};
    EXPECT_EQ(profile.toJson().dump(),
              R"({"userId":"u","about":null,"links":[{"service":"youtube","handle":"me"}]})");
    EXPECT_EQ(UserProfilePayload::fromJson(profile.toJson()), profile);

    const ProfileDraft draft{
        .about = QStringLiteral("typed"),
        .links = {ProfileDraftLink{.service = ProfileLinkService::site, .text = QStringLiteral("x.org")}}};
    EXPECT_EQ(draft.links.front().text, QStringLiteral("x.org"));
    EXPECT_EQ(draft.toString(),
              QStringLiteral(
                  "ProfileDraft(about: typed, links: [ProfileDraftLink(service: ProfileLinkService.site, "
                  "text: x.org)])"));
}

TEST(PrivacySettingsPayload, LevelsFallBackToEveryone) {
    const PrivacySettingsPayload empty = PrivacySettingsPayload::fromJson(Json::object());
    for (PrivacyLevel level :
         {empty.friendRequests, empty.search, empty.dms, empty.calls, empty.videoCalls, empty.online}) {
        EXPECT_EQ(level, PrivacyLevel::everyone);
    }
    EXPECT_FALSE(empty.invisible);
    EXPECT_FALSE(empty.voice.has_value());
    EXPECT_FALSE(empty.links.has_value());
    EXPECT_TRUE(empty.dmExceptions.empty() && empty.callExceptions.empty() &&
                empty.videoCallExceptions.empty());
    const Json written = empty.toJson();
    EXPECT_TRUE(written.at("voice").is_null());
    EXPECT_TRUE(written.at("links").is_null());
    EXPECT_EQ(written.at("friendRequests"), "everyone");
    EXPECT_EQ(PrivacySettingsPayload::fromJson(parseJson(R"({"voice": null, "links": null})")), empty);

    const char* const keys[] = {"friendRequests", "search", "dms",   "calls",
                                "videoCalls",     "online", "voice", "links"};
    struct Case {
        Json value;
        PrivacyLevel level;
    };
    const Case cases[] = {
        {"friends_of_friends", PrivacyLevel::friendsOfFriends},
        {"mutual_servers", PrivacyLevel::mutualServers},
        {"nobody", PrivacyLevel::nobody},
        {"NOBODY", PrivacyLevel::everyone},
        {"friendsOfFriends", PrivacyLevel::everyone},
        {2, PrivacyLevel::everyone},
        {Json::array({"nobody"}), PrivacyLevel::everyone},
        {true, PrivacyLevel::everyone},
    };
    for (const char* key : keys) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(key) + " = " + c.value.dump());
            Json input = Json::object();
            input[key] = c.value;
            const Json read = PrivacySettingsPayload::fromJson(input).toJson();
            EXPECT_EQ(read.at(key), talemo::json::wireString(c.level));
        }
    }
}

TEST(PrivacySettingsPayload, ExceptionListsHoldUsers) {
    const auto settings = PrivacySettingsPayload::fromJson(parseJson(
        R"({"dms": "friends", "callExceptions": [{"id": "1", "username": "a", "displayName": "A"}]})"));
    ASSERT_EQ(settings.callExceptions.size(), 1u);
    EXPECT_EQ(settings.callExceptions.front().id, QStringLiteral("1"));
    EXPECT_EQ(settings.dms, PrivacyLevel::friends);
    for (const char* list : {"dmExceptions", "callExceptions", "videoCallExceptions"}) {
        for (const char* value : {R"(["1"])", R"([{"id": "1"}])", R"([null])", R"({})", R"("x")"}) {
            SCOPED_TRACE(std::string(list) + " = " + value);
            Json input = Json::object();
            input[list] = parseJson(value);
            EXPECT_THROW(PrivacySettingsPayload::fromJson(input), TypeFailure);
        }
    }
    EXPECT_THROW(PrivacySettingsPayload::fromJson(parseJson(R"({"invisible": "true"})")), TypeFailure);
    EXPECT_STREQ(talemo::json::wireString(PrivacyExceptionScope::videoCalls), "video_calls");
    EXPECT_EQ(toString(PrivacyLevel::everyone), QStringLiteral("PrivacyLevel.everyone"));
}

TEST(ProfilePrivacyRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<UserProfilePayload>(
        {R"({"userId": "u"})", R"({"userId": "u", "about": "", "links": []})",
         R"({"userId": "u", "about": "me", "links": [{"service": "telegram", "handle": "t"},
                                                     {"service": "steam", "handle": "s"}]})"});
    expectRoundTrip<PrivacySettingsPayload>(
        {"{}",
         R"({"friendRequests": "nobody", "search": "friends", "dms": "mutual_servers", "calls": "friends",
                   "videoCalls": "nobody", "online": "friends_of_friends", "invisible": true, "voice": "everyone",
                   "links": "friends", "dmExceptions": [{"id": "1", "username": "a", "displayName": "A"}],
                   "callExceptions": [], "videoCallExceptions": [{"id": "2", "username": "b", "displayName": "B"}]})"});
}
