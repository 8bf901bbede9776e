// GIFs, their contributors, catalog cards, what the user did with a message's GIF, and the save arguments.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/gif_save_ref.h"
#include "core/json/codec.h"
#include "core/json/failures.h"
#include "record_checks.h"

using talemo::Json;
using talemo::json::parseJson;
using namespace talemo::contracts;

TEST(GifPayload, CatalogItemIdFollowsTheSavedPrefix) {
    struct Case {
        const char* id;
        const char* itemId;  // null: none
    };
    const Case cases[] = {
        {"saved:12", nullptr},  {"saved:", nullptr},        {"saved:saved:", nullptr},
        {"12", "12"},           {"xsaved:12", "xsaved:12"}, {"Saved:12", "Saved:12"},
        {"SAVED:1", "SAVED:1"}, {"saved", "saved"},         {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const GifPayload gif{
            .id = QString::fromUtf8(c.id), .url = QStringLiteral("u"), .posterUrl = QStringLiteral("p")};
        if (c.itemId == nullptr) {
            EXPECT_FALSE(gif.gifItemId().has_value());
        } else {
            EXPECT_EQ(gif.gifItemId(), QString::fromUtf8(c.itemId));
        }
    }
}

TEST(GifPayload, ReadsDefaultsAndWritesThemBack) {
    const auto gif = GifPayload::fromJson(parseJson(R"({"id": "1", "url": "u", "posterUrl": "p"})"));
    EXPECT_EQ(gif.width, 0);
    EXPECT_EQ(gif.height, 0);
    EXPECT_EQ(gif.durationMs, 0);
    EXPECT_FALSE(gif.inCatalog);
    EXPECT_EQ(gif.source, QStringLiteral("talemo"));
    EXPECT_FALSE(gif.author.has_value());
    EXPECT_EQ(gif.toJson().dump(),
              R"({"id":"1","url":"u","posterUrl":"p","width":0,"height":0,"durationMs":0,)"
              R"("author":null,"inCatalog":false,"savedId":null,"source":"talemo","provider":null})");
    talemo::test::expectTypeFailures<GifPayload>(
        {R"({"id": "1", "posterUrl": "p"})", R"({"id": "1", "url": "u"})",
         R"({"id": "1", "url": "u", "posterUrl": "p", "author": {"name": "a"}})",
         R"({"id": "1", "url": "u", "posterUrl": "p", "width": "4"})"});

    const auto author = GifAuthor::fromJson(parseJson(R"({"id": "a"})"));
    EXPECT_EQ(author.name, QString());
    EXPECT_EQ(author.toJson().dump(), R"({"id":"a","name":""})");

    const auto mine = GifOfMessage::fromJson(Json::object());
    EXPECT_FALSE(mine.gifItemId.has_value());
    EXPECT_FALSE(mine.savedId.has_value());
    EXPECT_FALSE(mine.mine);
    talemo::test::expectTypeFailures<GifCatalogCardPayload>(
        {R"({"gifItemId": "g", "conversationId": "c"})",
         R"({"gifItemId": "g", "conversationId": "c", "messageId": "m",
                                                             "tags": ["a", null]})"});
}

TEST(GifSaveRef, WritesExactlyTheKeysOfItsKind) {
    const GifSaveRef fromCatalog{GifSaveFromCatalog{.gifItemId = QStringLiteral("g")}};
    EXPECT_EQ(fromCatalog.toJson().dump(), R"({"gifItemId":"g"})");
    const GifSaveRef fromMessage{GifSaveFromMessage{.conversationId = QStringLiteral("c"),
                                                    .messageId = QStringLiteral("m"),
                                                    .attachmentId = QStringLiteral("a")}};
    EXPECT_EQ(fromMessage.toJson().dump(), R"({"conversationId":"c","messageId":"m","attachmentId":"a"})");
}

TEST(GifRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<GifPayload>(
        {R"({"id": "saved:1", "url": "u", "posterUrl": "p"})",
         R"({"id": "1", "url": "u", "posterUrl": "p", "width": 320, "height": 240, "durationMs": 1500,
             "author": {"id": "a", "name": "Ann"}, "inCatalog": true, "savedId": "s", "source": "tenor",
             "provider": "x"})"});
    expectRoundTrip<GifAuthor>({R"({"id": "a"})"});
    expectRoundTrip<GifCatalogCardPayload>({R"({"gifItemId": "g", "conversationId": "c", "messageId": "m"})",
                                            R"({"gifItemId": "g", "conversationId": "c", "messageId": "m",
                                                "tags": ["b", "a"]})"});
    expectRoundTrip<GifOfMessage>({"{}", R"({"gifItemId": "g", "savedId": "s", "mine": true})"});
}
