// What a notification reads as and where it leads, by kind: titles, bodies with their attachment labels,
// sentences with the actor emphasised, places, icons and routes.
#include "features/notifications/notification_texts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"

using namespace talemo;
using namespace talemo::notifications;
using talemo::Json;

namespace {

contracts::NotificationPayload note(Json fields) {
    Json n{{"id", "n1"}, {"userId", "me"}, {"createdAt", "2026-12-01T10:00:00.000Z"}};
    for (auto& [k, v] : fields.items()) n[k] = v;
    return contracts::NotificationPayload::fromJson(n);
}

i18n::Translator english() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

}  // namespace

TEST(NotificationTexts, BodiesFallBackToStickersAndAttachmentLabels) {
    const auto tr = english();
    struct Case {
        Json data;
        QString body;
    };
    const std::vector<Case> cases = {
        {{{"contentPreview", "**see** you"}}, "see you"},
        {{{"attachmentCount", "3"}, {"attachmentKind", "photo"}}, "3 photos"},
        {{{"attachmentCount", 1}, {"attachmentKind", "media"}}, "1 media file"},
        {{{"attachmentCount", 2}, {"attachmentKind", "strange"}}, "2 attachments"},
        {{{"attachmentCount", 1}, {"attachmentKind", "strange"}}, "Attachment"},
        {{{"attachmentCount", 2.5}, {"attachmentKind", "file"}}, "2 files"},
        {{{"attachmentCount", "x"}, {"attachmentKind", "file"}}, ""},
        {{{"attachmentCount", 1}, {"videoNote", true}}, "Video message"},
        {{{"contentPreview", "<:123:png>"}, {"hasSticker", true}}, "Sticker"},
        {{{"contentPreview", "<:123:png>"}, {"attachmentCount", 1}, {"attachmentKind", "voice"}},
         "Voice message"},
        {{{"contentPreview", "<:123:png>"}}, ""},
    };
    for (const auto& c : cases) {
        const auto n =
            note({{"type", "dm_message"}, {"actorId", "b"}, {"conversationId", "c"}, {"data", c.data}});
        EXPECT_EQ(notificationBody(n, tr), c.body) << c.data.dump();
    }
    // A resolver turns a custom emoji into its emoji.
    const auto custom = note({{"type", "dm_message"}, {"data", {{"contentPreview", "hi <:123:png>"}}}});
    EXPECT_EQ(notificationBody(custom, tr,
                               [](const QString& id) -> std::optional<QString> {
                                   return id == u"123" ? std::optional<QString>(QStringLiteral("🙂"))
                                                       : std::nullopt;
                               }),
              QStringLiteral("hi 🙂"));
}

TEST(NotificationTexts, TheActorIsTheNicknameThenTheUsernameThenTheDisplayName) {
    EXPECT_EQ(
        notificationActorName(note({{"type", "dm_message"},
                                    {"actor", {{"id", "b"}, {"username", "boris"}, {"displayName", "B"}}},
                                    {"data", {{"actorNickname", "   "}, {"displayName", "Bo"}}}})),
        QStringLiteral("boris"));
    EXPECT_EQ(notificationActorName(note({{"type", "dm_message"}, {"data", {{"actorNickname", " Bob "}}}})),
              QStringLiteral("Bob"));
    EXPECT_EQ(
        notificationActorName(note({{"type", "dm_message"}, {"data", {{"authorDisplayName", "Vera"}}}})),
        QStringLiteral("Vera"));
}

TEST(NotificationTexts, SignInWhereIsTheDeviceAndTheCity) {
    struct Case {
        Json data;
        QString where;
    };
    const std::vector<Case> cases = {
        {{{"deviceShort", "Firefox"}, {"device", "Firefox 120 on Linux"}, {"place", "Riga, Latvia"}},
         "Firefox · Riga"},
        {{{"place", "Riga, Latvia"}}, "Riga"},
        {Json::object(), ""},
        {{{"device", " Phone "}}, "Phone"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loginAlertWhere(note({{"type", "login_alert"}, {"data", c.data}})), c.where);
}

TEST(NotificationTexts, SentencesEmphasiseTheActor) {
    const auto tr = english();
    const auto mention =
        note({{"type", "mention"},
              {"serverId", "s"},
              {"channelId", "c"},
              {"data", {{"displayName", "Vera"}, {"channelName", "general"}, {"contentPreview", "hey"}}}});
    const NotificationSentence s = notificationSentence(mention, tr, {});
    ASSERT_FALSE(s.runs.empty());
    EXPECT_EQ(s.runs.front(), (SentenceRun{QStringLiteral("Vera"), true}));
    EXPECT_EQ(s.text(), QStringLiteral("Vera mentioned you in #general"));
    EXPECT_EQ(s.preview, QStringLiteral("hey"));

    const auto missed = note({{"type", "missed_call"}});
    EXPECT_EQ(notificationSentence(missed, tr, {}).runs,
              (std::vector<SentenceRun>{{QStringLiteral("Missed call"), false}}));
    const auto login = note({{"type", "login_alert"}});
    EXPECT_TRUE(notificationSentence(login, tr, {}).runs.front().bold);
    // A mention in a direct chat reads as a direct message and has no preview line.
    const auto dmMention = note({{"type", "mention"},
                                 {"conversationId", "dm"},
                                 {"actorId", "v"},
                                 {"data", {{"displayName", "Vera"}, {"contentPreview", "hey"}}}});
    EXPECT_EQ(notificationTitle(dmMention, tr), QStringLiteral("Vera"));
    EXPECT_TRUE(notificationSentence(dmMention, tr, {}).preview.isEmpty());
    // A custom reaction stays a token only for rows that draw pictures.
    const auto reaction =
        note({{"type", "reaction"}, {"data", {{"emoji", "x"}, {"customEmoji", "<:9:png>"}}}});
    EXPECT_TRUE(notificationSentence(reaction, tr, {}, true).text().contains(QStringLiteral("<:9:png>")));
    EXPECT_FALSE(notificationSentence(reaction, tr, {}, false).text().contains(QStringLiteral("<:9:png>")));
}

// Only a well-formed custom emoji token reaches the rows that turn its id into a picture's address; any
// other "customEmoji" reads as the reaction's emoji.
TEST(NotificationTexts, ACustomReactionIsATokenOnlyWithAWellFormedId) {
    const i18n::Translator tr = english();
    const struct {
        const char* custom;
        bool token;
    } cases[] = {
        {"<:9:png>", true},
        {"<:12345678901234567890:webp>", true},
        {"<:123456789012345678901:webp>", false},  // longer than any id
        {"<:../../avatars/1:png>", false},
        {"<:9:svg>", false},
        {"<:9:png> and more", false},
        {"<:9:png", false},
        {"<:%2e%2e:png>", false},
        {"<:٣:png>", false},  // a digit of another script
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.custom);
        const auto reaction =
            note({{"type", "reaction"}, {"data", {{"emoji", "👍"}, {"customEmoji", c.custom}}}});
        const QString text = notificationSentence(reaction, tr, {}, true).text();
        EXPECT_EQ(text.contains(QString::fromUtf8(c.custom)), c.token) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("👍")), !c.token) << text.toStdString();
    }
}

TEST(NotificationTexts, RoutesByKind) {
    struct Case {
        Json fields;
        std::optional<NotificationRoute> route;
    };
    const std::vector<Case> cases = {
        {{{"type", "friend_request"}}, FriendsRoute{}},
        {{{"type", "dm_message"}, {"conversationId", "c"}, {"actorId", "a"}}, DmRoute{"c"}},
        {{{"type", "dm_message"}, {"conversationId", "c"}}, std::nullopt},
        {{{"type", "reaction"}, {"serverId", "s"}, {"channelId", "ch"}}, ChannelRoute{"s", "ch"}},
        {{{"type", "reaction"}, {"conversationId", "c"}, {"actorId", "a"}}, DmRoute{"c"}},
        {{{"type", "mention"}, {"conversationId", "c"}, {"actorId", "a"}}, DmRoute{"c"}},
        {{{"type", "mention"}}, std::nullopt},
        {{{"type", "login_alert"}, {"conversationId", "svc"}, {"actorId", "1"}}, DmRoute{"svc"}},
    };
    for (const auto& c : cases) EXPECT_EQ(notificationRoute(note(c.fields)), c.route) << c.fields.dump();
}

TEST(NotificationTexts, PlacesAndIcons) {
    const auto tr = english();
    EXPECT_EQ(
        notificationPlace(
            note({{"type", "mention"}, {"serverId", "s"}, {"data", {{"serverName", " Workshop "}}}}), tr),
        QStringLiteral("Workshop"));
    EXPECT_EQ(notificationPlace(note({{"type", "dm_message"}, {"conversationId", "c"}}), tr),
              tr.t("notifications.place.dm"));
    EXPECT_EQ(notificationPlace(note({{"type", "missed_call"}, {"conversationId", "c"}}), tr), std::nullopt);
    const std::map<QString, std::optional<QString>> icons{{QStringLiteral("s"), QStringLiteral("icon-s")}};
    EXPECT_EQ(notificationIconId(note({{"type", "channel_message"}, {"serverId", "s"}}), icons),
              QStringLiteral("icon-s"));
    EXPECT_EQ(
        notificationIconId(note({{"type", "channel_message"}, {"serverId", "s"}, {"actorId", "a"}}), icons),
        std::nullopt);
    EXPECT_EQ(
        notificationIconId(
            note({{"type", "dm_message"},
                  {"actor", {{"id", "a"}, {"username", "a"}, {"displayName", "A"}, {"avatarId", "av"}}}}),
            icons),
        QStringLiteral("av"));
}
