// Messages and what they nest, voice waveforms, message links, message changes, reaction users and
// forwarding results.
#include <gtest/gtest.h>

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/contracts/message.gen.h"
#include "core/contracts/message_link_target.h"
#include "core/contracts/voice_waveform.h"
#include "core/json/codec.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

const char* const minimalMessage =
    R"({"id": "10", "conversationId": "20", "authorId": "30", "content": "hi", "createdAt": "2024-01-01T00:00:00Z"})";

// The minimal message with one key set to a value.
Json messageWith(const char* key, const Json& value) {
    Json json = parseJson(minimalMessage);
    json[key] = value;
    return json;
}

}  // namespace

TEST(MessagePayload, MinimalMessageReadsDefaultsAndWritesEveryKey) {
    const MessagePayload message = MessagePayload::fromJson(parseJson(minimalMessage));
    EXPECT_EQ(message.kind, 0);
    EXPECT_FALSE(message.pinned);
    EXPECT_FALSE(message.attachments.has_value());
    EXPECT_FALSE(message.listened.has_value());
    EXPECT_FALSE(message.author.has_value());

    const Json written = message.toJson();
    const char* const keys[] = {"id",       "conversationId", "authorId",  "content",  "kind",     "notice",
                                "attachments", "sticker",     "color",     "reactions", "mentions", "createdAt",
                                "editedAt", "pinned",         "replyTo",   "forwardedFrom", "listened", "embeds",
                                "aiSource", "clientId",       "author",    "control",  "webhook",  "card"};
    ASSERT_EQ(written.size(), std::size(keys));
    std::size_t i = 0;
    for (const auto& [key, value] : written.items()) {
        SCOPED_TRACE(key);
        EXPECT_EQ(key, keys[i++]);
        if (key == "kind") {
            EXPECT_EQ(value, 0);
        } else if (key == "pinned") {
            EXPECT_EQ(value, false);
        } else if (!value.is_string()) {
            EXPECT_TRUE(value.is_null());
        }
    }
    EXPECT_EQ(MessagePayload::fromJson(written), message);
}

TEST(MessagePayload, AnyBrokenPartMakesTheWholeMessageUnreadable) {
    const Json attachment = parseJson(R"({"url": "u", "filename": "f", "type": "image/png", "size": 5})");
    struct Case {
        const char* key;
        Json value;
    };
    const Case cases[] = {
        {"id", 10},
        {"content", nullptr},
        {"createdAt", nullptr},
        {"kind", "0"},
        {"pinned", "true"},
        {"attachments", Json::array({attachment, parseJson(R"({"url": "u", "filename": "f", "type": "t"})")})},
        {"attachments", Json::array({attachment, nullptr})},
        {"reactions", parseJson(R"([{"emoji": "👍", "count": 1}])")},
        {"embeds", parseJson(R"([{"url": "u"}])")},
        {"replyTo", parseJson(R"({"id": "1", "authorId": "2"})")},
        {"notice", parseJson(R"({"type": "login"})")},
        {"author", parseJson(R"({"id": "1", "username": "u"})")},
        {"control", parseJson(R"({"id": "1"})")},
        {"webhook", parseJson(R"({"name": "w"})")},
        {"sticker", parseJson(R"({"id": "1", "packId": "p", "mediaId": "m"})")},
        {"mentions", parseJson(R"({"users": [1]})")},
        {"forwardedFrom", parseJson(R"({"userId": "1"})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        EXPECT_THROW(MessagePayload::fromJson(messageWith(c.key, c.value)), TypeFailure);
    }
    try {
        MessagePayload::fromJson(messageWith("attachments", Json::array({attachment, 5})));
        FAIL();
    } catch (const TypeFailure& failure) {
        EXPECT_STREQ(failure.what(), "MessagePayload.attachments[1]: expected an object, got a number");
    }
}

TEST(MessagePayload, NestedRecordsReadTheirDefaults) {
    Json json = parseJson(minimalMessage);
    json["author"] = parseJson(R"({"id": "1", "username": "u", "displayName": "U"})");
    json["notice"] = parseJson(R"({"at": "2024-01-01T00:00:00Z", "ip": "10.0.0.1"})");
    json["mentions"] = Json::object();
    json["replyTo"] = parseJson(R"({"id": "1", "authorId": "2", "content": "c"})");
    json["forwardedFrom"] = parseJson(R"({"name": "Ann"})");
    json["attachments"] = parseJson(R"([{"url": "u", "filename": "f", "type": "audio/ogg", "size": 7.9}])");
    json["embeds"] = parseJson(R"([{"kind": "link", "url": "u", "stickerPack": {"packId": "p"}}])");
    const MessagePayload message = MessagePayload::fromJson(json);

    EXPECT_EQ(message.author->discriminator, QStringLiteral("0000"));
    EXPECT_FALSE(message.author->isBot);
    EXPECT_FALSE(message.author->guest);
    EXPECT_EQ(message.notice->type, QStringLiteral("login"));
    EXPECT_TRUE(message.mentions->users.empty());
    EXPECT_EQ(message.toJson().at("mentions").dump(), R"({"users":[],"roles":[]})");
    EXPECT_EQ(message.replyTo->attachmentCount, 0);
    EXPECT_FALSE(message.replyTo->hasSticker);
    EXPECT_FALSE(message.forwardedFrom->userId.has_value());
    EXPECT_EQ(message.attachments->front().size, 7);
    EXPECT_FALSE(message.attachments->front().voice);
    EXPECT_EQ(message.embeds->front().stickerPack->kind, QStringLiteral("stickers"));
}

TEST(MessagePayload, MarksAVoiceNoteUnplayedByCopy) {
    const MessagePayload message = MessagePayload::fromJson(parseJson(minimalMessage));
    const MessagePayload unplayed = message.copyWith({.listened = false});
    EXPECT_EQ(unplayed.listened, false);
    EXPECT_NE(unplayed, message);
    EXPECT_EQ(unplayed.copyWith({.listened = talemo::clear}), message);
    EXPECT_EQ(unplayed.copyWith({.id = talemo::clear}).id, message.id);
}

TEST(ReactionSummaryPayload, AllThreeFieldsAreRequired) {
    EXPECT_EQ(ReactionSummaryPayload::fromJson(parseJson(R"({"emoji": "👍", "count": 2, "reactedByMe": false})")).count,
              2);
    for (const char* text : {R"({"emoji": "👍", "count": 2})", R"({"emoji": "👍", "reactedByMe": true})",
                             R"({"count": 2, "reactedByMe": true})", R"({"emoji": "👍", "count": 2, "reactedByMe": 1})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ReactionSummaryPayload::fromJson(parseJson(text)), TypeFailure);
    }
}

TEST(VoiceWaveform, DecodesExactlySixtyFourBytesOfPaddedBase64) {
    QByteArray bytes;
    for (int i = 0; i < 64; ++i) bytes.append(static_cast<char>(i * 4 + 3));  // 3 .. 255, with 0xfb/0xff
    const QString standard = QString::fromLatin1(bytes.toBase64());
    const QString urlSafe = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
    ASSERT_EQ(standard.size(), 88);
    ASSERT_NE(standard, urlSafe);

    for (const QString& text : {standard, urlSafe}) {
        const auto samples = decodeVoiceWaveform(text);
        ASSERT_TRUE(samples.has_value());
        ASSERT_EQ(samples->size(), 64u);
        for (int i = 0; i < 64; ++i) EXPECT_EQ((*samples)[static_cast<std::size_t>(i)], i * 4 + 3);
    }

    const QString spaced = standard.left(10) + QLatin1Char(' ') + standard.mid(11);
    const std::optional<QString> none[] = {
        std::nullopt,
        QString(),
        QString::fromLatin1(bytes.left(63).toBase64()),
        QString::fromLatin1((bytes + 'x').toBase64()),
        standard.left(86),                                    // without the closing "=="
        standard.left(87),                                    // one "=" short
        spaced,
        standard.left(40) + QLatin1Char('=') + standard.mid(41),  // "=" inside
        standard.left(86) + QStringLiteral("==="),
        standard.left(86) + QStringLiteral("=\u00e9"),
    };
    for (const auto& text : none) {
        SCOPED_TRACE(text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_FALSE(decodeVoiceWaveform(text).has_value());
    }
}

TEST(MessageLinkTarget, ComparesHashesAndPrintsItsIds) {
    const MessageLinkTarget a{.conversationId = "12", .messageId = "34"};
    const MessageLinkTarget b{.conversationId = "12", .messageId = "34"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, (MessageLinkTarget{.conversationId = "34", .messageId = "12"}));
    EXPECT_EQ(std::unordered_set<MessageLinkTarget>({a, b}).size(), 1u);
    EXPECT_EQ(a.toString(), QStringLiteral("MessageLinkTarget(12/34)"));
}

TEST(MessagesChangesPayload, OnlySeqGivesEmptyChanges) {
    const auto changes = MessagesChangesPayload::fromJson(parseJson(R"({"seq": 7})"));
    EXPECT_FALSE(changes.full);
    EXPECT_FALSE(changes.pinsChanged);
    EXPECT_EQ(changes.toJson().dump(),
              R"({"seq":7,"full":false,"deleted":[],"messages":[],"pinsChanged":false,"cards":[]})");

    EXPECT_THROW(MessagesChangesPayload::fromJson(parseJson(R"({"full": true})")), TypeFailure);
    // One unreadable message makes the whole answer unreadable.
    Json broken = parseJson(R"({"seq": 7})");
    broken["messages"] = Json::array({parseJson(minimalMessage), parseJson(R"({"id": "1"})")});
    EXPECT_THROW(MessagesChangesPayload::fromJson(broken), TypeFailure);
}

TEST(MessageCardView, CarriesAWholeControlCard) {
    const auto changes = MessagesChangesPayload::fromJson(
        parseJson(R"({"seq": 7, "cards": [{"messageId": "m", "card": {"id": "c", "controlId": "k"}}]})"));
    ASSERT_EQ(changes.cards.size(), 1u);
    EXPECT_EQ(changes.cards.front().card.intervalS, 60);
    EXPECT_EQ(changes.cards.front().card.state, QStringLiteral("first"));
    EXPECT_EQ(changes.toJson().at("cards").at(0).at("card").size(), 21u);
    for (const char* cards : {R"([{"messageId": "m"}])", R"([{"messageId": "m", "card": null}])",
                              R"([{"messageId": "m", "card": {"id": "c"}}])", R"([{"card": {"id": "c", "controlId": "k"}}])"}) {
        SCOPED_TRACE(cards);
        Json json = parseJson(R"({"seq": 7})");
        json["cards"] = parseJson(cards);
        EXPECT_THROW(MessagesChangesPayload::fromJson(json), TypeFailure);
    }

    // A card message: the card is read whole, and a broken card breaks the message.
    const MessagePayload message = MessagePayload::fromJson(messageWith("card", parseJson(R"({"id": "c", "controlId": "k"})")));
    ASSERT_TRUE(message.card.has_value());
    EXPECT_EQ(message.card->controlState, QStringLiteral("on"));
    EXPECT_NE(message, MessagePayload::fromJson(messageWith("card", parseJson(R"({"id": "c", "controlId": "k2"})"))));
    EXPECT_THROW(MessagePayload::fromJson(messageWith("card", parseJson(R"({"controlId": "k"})"))), TypeFailure);
}

TEST(ForwardingAndReactionUsers, ReadTheirDefaultsAndRequiredTexts) {
    const auto result = MessageForwardResultPayload::fromJson(parseJson("{}"));
    EXPECT_TRUE(result.forwarded.empty());
    EXPECT_TRUE(result.failed.empty());
    const auto mixed = MessageForwardResultPayload::fromJson(parseJson(
        R"({"forwarded": [{"conversationId": "1"}], "failed": [{"conversationId": "2", "reason": "blocked"}]})"));
    EXPECT_TRUE(mixed.forwarded.front().messageIds.empty());
    EXPECT_EQ(mixed.failed.front().toString(), QStringLiteral("ForwardFailurePayload(conversationId: 2, reason: blocked)"));
    EXPECT_THROW(MessageForwardResultPayload::fromJson(parseJson(R"({"failed": [{"conversationId": "2"}]})")),
                 TypeFailure);
    EXPECT_THROW(MessageForwardResultPayload::fromJson(parseJson(R"({"forwarded": [{"messageIds": []}]})")),
                 TypeFailure);

    EXPECT_EQ(ReactionUserPayload::fromJson(parseJson(R"({"id": "1", "username": "u", "displayName": "U"})")).discriminator,
              QStringLiteral("0000"));
    EXPECT_THROW(ReactionUserPayload::fromJson(parseJson(R"({"id": "1", "username": "u"})")), TypeFailure);
}
