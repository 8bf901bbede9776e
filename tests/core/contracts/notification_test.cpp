// Notifications, preferences, read states, activity notices, mutes, server notification settings, and
// the notification phrase.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/notification_list.h"
#include "core/contracts/notification_sentence.h"
#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/json/failures.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::ArgumentFailure;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using talemo::notifications::SentenceRun;
using namespace talemo::contracts;

namespace {

const char* const kNotification =
    R"({"id": "n1", "type": "mention", "userId": "u1", "createdAt": "2024-05-01T10:00:00Z"})";

}  // namespace

TEST(NotificationPayload, ReadsAndWritesItsDefaults) {
    const NotificationPayload n = NotificationPayload::fromJson(parseJson(kNotification));
    EXPECT_EQ(n.type, NotificationType::mention);
    EXPECT_TRUE(n.data.empty());
    EXPECT_FALSE(n.readAt.has_value());
    EXPECT_FALSE(n.actor.has_value());
    const Json written = n.toJson();
    EXPECT_EQ(written.at("data"), Json::object());
    EXPECT_TRUE(written.at("readAt").is_null());
    EXPECT_EQ(written.at("type"), "mention");

    const NotificationPayload read = n.copyWith({.readAt = QStringLiteral("2024-05-01T11:00:00.000Z")});
    EXPECT_EQ(read.readAt, QStringLiteral("2024-05-01T11:00:00.000Z"));
    EXPECT_NE(read, n);
}

TEST(NotificationPayload, FailsOnUnknownKindsAndBrokenParts) {
    const char* const supported =
        "friend_request, dm_message, channel_message, mention, missed_call, reply, reaction, login_alert";
    struct Case {
        const char* key;
        Json value;
        const char* message;  // null: a type failure
    };
    const Case cases[] = {
        {"type", "poke", "`poke` is not one of the supported values: "},
        {"type", nullptr, "A value must be provided. Supported values: "},
        {"type", "Mention", "`Mention` is not one of the supported values: "},
        {"type", 3, "`3` is not one of the supported values: "},
        {"actor", parseJson(R"({"id": "a"})"), nullptr},
        {"actor", "ann", nullptr},
        {"data", parseJson("[1]"), nullptr},
        {"createdAt", nullptr, nullptr},
        {"userId", 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        Json input = parseJson(kNotification);
        input[c.key] = c.value;
        if (c.message != nullptr) {
            try {
                NotificationPayload::fromJson(input);
                ADD_FAILURE() << "read did not fail";
            } catch (const ArgumentFailure& failure) {
                EXPECT_EQ(std::string(failure.what()), std::string(c.message) + supported);
            }
        } else {
            EXPECT_THROW(NotificationPayload::fromJson(input), TypeFailure);
        }
        EXPECT_FALSE(tryParseNotification(input).has_value());
    }
}

TEST(NotificationList, DropsWhatCannotBeReadAndKeepsTheOrder) {
    const Json good = parseJson(kNotification);
    Json second = good;
    second["id"] = "n2";
    second["type"] = "reaction";
    second["data"] = parseJson(R"({"emoji": "👍", "attachmentCount": "2"})");
    Json poke = good;
    poke["type"] = "poke";
    Json untyped = good;
    untyped.erase("type");

    struct Case {
        Json input;
        std::vector<const char*> ids;
    };
    const Case cases[] = {
        {Json::array({1, "x", good}), {"n1"}},
        {Json::array({poke, good, untyped, second, nullptr}), {"n1", "n2"}},
        {Json::array(), {}},
        {Json::array({untyped, poke}), {}},
        {good, {}},
        {"x", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        // From the JSON value and from the parsed text alike.
        const auto document = talemo::json::Document::parse(c.input.dump());
        for (const auto& list : {parseNotifications(c.input), parseNotifications(document.root())}) {
            ASSERT_EQ(list.size(), c.ids.size());
            for (std::size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(list[i].id, QString::fromUtf8(c.ids[i]));
            if (c.ids.empty()) {
                EXPECT_EQ(list, talemo::json::List<NotificationPayload>{});
            }
        }
    }
    const auto reaction = parseNotifications(Json::array({second})).front();
    ASSERT_NE(reaction.data.find(u"attachmentCount"), nullptr);
    EXPECT_EQ(tryParseNotification(good), NotificationPayload::fromJson(good));
}

TEST(NotificationPrefsPayload, AllowsByTheSwitchOfEachKind) {
    const NotificationPrefsPayload defaults = NotificationPrefsPayload::fromJson(Json::object());
    EXPECT_TRUE(defaults.dms && defaults.mentions && defaults.calls && defaults.friendRequests);
    EXPECT_FALSE(defaults.reactions.has_value());
    EXPECT_TRUE(defaults.toJson().at("reactions").is_null());

    const NotificationPrefsPayload allOff{
        .dms = false, .mentions = false, .calls = false, .friendRequests = false, .reactions = false};
    const NotificationPrefsPayload noMentions = defaults.withKind(NotificationPrefKind::mentions, false);
    const NotificationPrefsPayload noReactions = defaults.withKind(NotificationPrefKind::reactions, false);
    const NotificationPrefsPayload noDms = defaults.withKind(NotificationPrefKind::dms, false);
    EXPECT_EQ(noReactions.reactions, false);
    EXPECT_EQ(noReactions.copyWith({.reactions = talemo::clear}), defaults);

    using T = NotificationType;
    struct Case {
        const char* name;
        NotificationPrefsPayload prefs;
        T type;
        bool inChannel;
        bool allowed;
    };
    const Case cases[] = {
        {"reaction in a channel follows mentions", defaults, T::reaction, true, true},
        {"", noMentions, T::reaction, true, false},
        {"reaction outside a channel follows dms", noMentions, T::reaction, false, true},
        {"", noDms, T::reaction, false, false},
        {"", noDms, T::reaction, true, true},
        {"own reaction switch wins", noReactions, T::reaction, true, false},
        {"", noReactions, T::reaction, false, false},
        {"",
         noReactions.withKind(NotificationPrefKind::reactions, true)
             .withKind(NotificationPrefKind::dms, false),
         T::reaction, false, true},
        {"", noMentions, T::mention, true, false},
        {"", noMentions, T::reply, false, false},
        {"", noMentions, T::dmMessage, false, true},
        {"", noDms, T::dmMessage, false, false},
        {"", defaults.withKind(NotificationPrefKind::calls, false), T::missedCall, false, false},
        {"", defaults.withKind(NotificationPrefKind::friendRequests, false), T::friendRequest, false, false},
        {"", defaults.withKind(NotificationPrefKind::calls, false), T::friendRequest, false, true},
        {"no switch governs these", allOff, T::channelMessage, true, true},
        {"", allOff, T::loginAlert, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.prefs.toString().toStdString() << " "
                                        << talemo::json::wireString(c.type) << " " << c.inChannel);
        EXPECT_EQ(c.prefs.allows(c.type, c.inChannel), c.allowed);
    }

    // The kind's name is the key sent to change it.
    EXPECT_STREQ(talemo::json::wireString(NotificationPrefKind::friendRequests), "friendRequests");
    EXPECT_EQ(toString(NotificationPrefKind::calls), QStringLiteral("NotificationPrefKind.calls"));
    for (auto kind :
         {NotificationPrefKind::dms, NotificationPrefKind::mentions, NotificationPrefKind::reactions,
          NotificationPrefKind::calls, NotificationPrefKind::friendRequests}) {
        EXPECT_EQ(defaults.withKind(kind, false).toJson().at(talemo::json::wireString(kind)), false);
    }
}

TEST(ReadStatePayload, CountsAreRequired) {
    const auto state = ReadStatePayload::fromJson(
        parseJson(R"({"conversationId": "c", "unreadCount": 3.0, "mentionCount": 0})"));
    EXPECT_EQ(state.unreadCount, 3);
    EXPECT_FALSE(state.voice);
    EXPECT_EQ(state.toJson().at("voice"), false);
    EXPECT_THROW(ReadStatePayload::fromJson(parseJson(R"({"conversationId": "c", "mentionCount": 0})")),
                 TypeFailure);
    EXPECT_THROW(ReadStatePayload::fromJson(parseJson(R"({"conversationId": "c", "unreadCount": 1})")),
                 TypeFailure);
    EXPECT_THROW(ReadStatePayload::fromJson(
                     parseJson(R"({"conversationId": "c", "unreadCount": "1", "mentionCount": 0})")),
                 TypeFailure);

    EXPECT_THROW(ConversationActivityPayload::fromJson(
                     parseJson(R"({"conversationId": "c", "messageId": "m", "authorId": "a"})")),
                 TypeFailure);
}

TEST(MutePayload, SourceTypeIsStrict) {
    const auto mute = MutePayload::fromJson(
        parseJson(R"({"sourceType": "channel", "sourceId": "7", "createdAt": "2024-01-01T00:00:00Z"})"));
    EXPECT_EQ(mute.sourceType, MuteSourceType::channel);
    EXPECT_FALSE(mute.mutedUntil.has_value());
    EXPECT_TRUE(mute.toJson().at("mutedUntil").is_null());
    try {
        MutePayload::fromJson(parseJson(R"({"sourceType": "role", "sourceId": "7", "createdAt": "x"})"));
        ADD_FAILURE() << "read did not fail";
    } catch (const ArgumentFailure& failure) {
        EXPECT_STREQ(failure.what(), "`role` is not one of the supported values: server, channel, user");
    }

    const auto settings = ServerNotifySettingsPayload::fromJson(parseJson(R"({"serverId": "s"})"));
    EXPECT_FALSE(settings.suppressEveryone);
    EXPECT_FALSE(settings.suppressRoles);
}

TEST(NotificationSentence, JoinsRunsAndShowsEmphasis) {
    const NotificationSentence sentence{
        .runs = {SentenceRun{.text = QStringLiteral("Ann"), .emphasised = true},
                 SentenceRun{.text = QStringLiteral(" mentioned you")}},
        .preview = QStringLiteral("hello"),
    };
    EXPECT_EQ(sentence.text(), QStringLiteral("Ann mentioned you"));
    EXPECT_EQ(sentence.toString(), QStringLiteral("NotificationSentence(**Ann** mentioned you, «hello»)"));
    EXPECT_EQ(NotificationSentence{}.toString(), QStringLiteral("NotificationSentence(, «»)"));

    const NotificationSentence plain{.runs = {SentenceRun{.text = QStringLiteral("Ann")},
                                              SentenceRun{.text = QStringLiteral(" mentioned you")}},
                                     .preview = QStringLiteral("hello")};
    EXPECT_EQ(plain.text(), sentence.text());
    EXPECT_NE(plain, sentence);
    EXPECT_NE(sentence, (NotificationSentence{.runs = sentence.runs, .preview = QString()}));
    EXPECT_EQ(sentence, (NotificationSentence{.runs = {sentence.runs[0], sentence.runs[1]},
                                              .preview = QStringLiteral("hello")}));
}

TEST(NotificationRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<NotificationPayload>({kNotification,
                                          R"({"id": "n", "type": "login_alert", "userId": "u", "actorId": "a",
             "actor": {"id": "a", "username": "ann", "displayName": "Ann"}, "conversationId": "c", "messageId": "m",
             "serverId": "s", "channelId": "ch", "friendRequestId": "f",
             "data": {"place": "Berlin, DE", "n": 2.5, "list": [null, {"b": 1}]},
             "readAt": "2024-01-01T00:00:00Z", "createdAt": "2023-12-31T23:00:00+01:00"})"});
    expectRoundTrip<NotificationPrefsPayload>({"{}", R"({"dms": false, "mentions": false, "calls": false,
                                                        "friendRequests": false, "reactions": true})"});
    expectRoundTrip<ReadStatePayload>(
        {R"({"conversationId": "c", "unreadCount": 0, "mentionCount": 0})",
         R"({"conversationId": "c", "lastReadId": "9", "unreadCount": 99, "mentionCount": 4, "serverId": "s",
             "channelId": "h", "voice": true})"});
    expectRoundTrip<ConversationActivityPayload>(
        {R"({"conversationId": "c", "messageId": "m", "authorId": "a", "mention": false})",
         R"({"conversationId": "c", "messageId": "m", "authorId": "a", "serverId": "s", "channelId": "h",
             "mention": true, "voice": true})"});
    expectRoundTrip<MutePayload>(
        {R"({"sourceType": "server", "sourceId": "1", "createdAt": "t"})",
         R"({"sourceType": "user", "sourceId": "1", "mutedUntil": "", "createdAt": "t"})"});
    expectRoundTrip<ServerNotifySettingsPayload>(
        {R"({"serverId": "s"})", R"({"serverId": "s", "suppressEveryone": true, "suppressRoles": true})"});
}
