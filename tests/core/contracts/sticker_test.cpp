// Stickers, sticker packs, sticker sets, server expressions, pack previews and resolved emoji.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/sticker.gen.h"
#include "core/json/codec.h"

using talemo::Json;
using talemo::json::List;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

StickerPayload sticker(const char* extra) {
    return StickerPayload::fromJson(
        parseJson(std::string(R"({"id": "1", "packId": "p", "mediaId": "m", "format": "webp")") + extra + "}"));
}

}  // namespace

TEST(StickerPayload, EmojiListPrefersTheListOverTheSingleEmoji) {
    struct Case {
        const char* extra;
        List<QString> expected;
    };
    const Case cases[] = {
        {R"(, "emojis": ["🔥", "😎"], "emoji": "👍")", {QStringLiteral("🔥"), QStringLiteral("😎")}},
        {R"(, "emojis": [], "emoji": "👍")", {QStringLiteral("👍")}},
        {R"(, "emoji": "👍")", {QStringLiteral("👍")}},
        {R"(, "emoji": "")", {}},
        {"", {}},
        {R"(, "emojis": ["😎", "😎"])", {QStringLiteral("😎"), QStringLiteral("😎")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(sticker(c.extra).emojiList(), c.expected);
    }
}

TEST(StickerPayload, RequiresItsIdsAndWritesAbsentFieldsAsNull) {
    for (const char* text : {R"({"id": "1", "mediaId": "m", "format": "webp"})",
                             R"({"id": "1", "packId": "p", "format": "webp"})",
                             R"({"id": "1", "packId": "p", "mediaId": "m"})",
                             R"({"id": "1", "packId": "p", "mediaId": "m", "format": "webp", "keywords": [1]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(StickerPayload::fromJson(parseJson(text)), TypeFailure);
    }
    const Json written = sticker("").toJson();
    EXPECT_EQ(written.dump(), R"({"id":"1","packId":"p","mediaId":"m","format":"webp","emoji":null,"emojis":[],)"
                              R"("keywords":[],"name":null,"pending":false,"packTitle":null})");
}

TEST(StickerPackPayload, KindDefaultsToStickersAndOnlyEmojiIsEmoji) {
    const char* base = R"({"id": "p", "title": "Pack")";
    struct Case {
        const char* extra;
        const char* kind;
        bool isEmoji;
    };
    const Case cases[] = {{"}", "stickers", false},
                          {R"(, "kind": null})", "stickers", false},
                          {R"(, "kind": "emoji"})", "emoji", true},
                          {R"(, "kind": "Emoji"})", "Emoji", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const auto pack = StickerPackPayload::fromJson(parseJson(std::string(base) + c.extra));
        EXPECT_EQ(pack.kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(pack.isEmoji(), c.isEmoji);
    }
}

TEST(StickerPackPayload, ReadsNestedStickersAndItsLastUseAsAnInstant) {
    const auto pack = StickerPackPayload::fromJson(parseJson(R"({"id": "p", "title": "Pack",
        "stickers": [{"id": "1", "packId": "p", "mediaId": "m", "format": "tgs"}],
        "thumb": {"id": "2", "packId": "p", "mediaId": "n", "format": "webm"},
        "lastUsedAt": "2024-03-05T06:07:08.123Z"})"));
    ASSERT_EQ(pack.stickers.size(), 1u);
    EXPECT_EQ(pack.thumb->mediaId, QStringLiteral("n"));
    EXPECT_EQ(pack.toJson().at("lastUsedAt"), "2024-03-05T06:07:08.123Z");
    EXPECT_TRUE(StickerPackPayload::fromJson(parseJson(R"({"id": "p", "title": "t"})")).toJson().at("lastUsedAt").is_null());

    EXPECT_THROW(StickerPackPayload::fromJson(parseJson(R"({"id": "p", "title": "t", "stickers": [{"id": "1"}]})")),
                 TypeFailure);
    EXPECT_THROW(StickerPackPayload::fromJson(parseJson(R"({"id": "p", "title": "t", "lastUsedAt": "yesterday"})")),
                 talemo::json::FormatFailure);
}

TEST(StickerRecords, DefaultsOfSetsEmbedsAndResolvedEmoji) {
    const auto set = StickerSetPayload::fromJson(parseJson("{}"));
    EXPECT_EQ(set.toJson().dump(), R"({"packs":[],"faves":[],"recents":[]})");

    const auto embed = StickerPackEmbed::fromJson(parseJson(R"({"packId": "p"})"));
    EXPECT_EQ(embed.kind, QStringLiteral("stickers"));
    EXPECT_EQ(embed.count, 0);
    EXPECT_EQ(StickerPackEmbed::fromJson(parseJson(R"({"packId": "p", "count": 3.9})")).count, 3);

    const auto resolved = ResolvedEmoji::fromJson(parseJson(R"({"mediaId": "m"})"));
    EXPECT_FALSE(resolved.kind.has_value());
    EXPECT_FALSE(resolved.textColor);

    const auto expressions = ServerExpressionsPayload::fromJson(parseJson(R"({"serverId": "s"})"));
    EXPECT_TRUE(expressions.emoji.empty());
    EXPECT_TRUE(expressions.stickers.empty());
    EXPECT_THROW(ServerExpressionsPayload::fromJson(parseJson("{}")), TypeFailure);
}
