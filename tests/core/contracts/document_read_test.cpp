// Reading records from parsed documents (json::readRecord, R::fromNode) gives exactly what reading them
// from decoded JSON values gives: the same records, the same text forms, the same failures with the same
// messages. The texts below exercise every field kind, entry and mode of the sample schema, and the corners
// where a parsed document and a decoded value could differ (keys given twice, numbers at the edges of the
// integer kinds, escapes, malformed and deeply nested texts).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/contracts/bootstrap.gen.h"
#include "core/contracts/message.gen.h"
#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/json/failures.h"
#include "core/json/nesting.h"
#include "core/json/shared_values.h"
#include "sample.gen.h"

using talemo::Json;
namespace json = talemo::json;
using namespace talemo::contracts::sample;

namespace {

// The record a read gives as its text form, or the kind and message of its failure.
template <class Read>
std::string outcomeOf(Read read) {
    try {
        return read().toString().toStdString();
    } catch (const json::ArgumentFailure& f) {
        return std::string("argument: ") + f.what();
    } catch (const json::FormatFailure& f) {
        return std::string("format: ") + f.what();
    } catch (const json::TypeFailure& f) {
        return std::string("type: ") + f.what();
    } catch (const std::exception& f) {
        return std::string("other: ") + f.what();
    }
}

// Reads `text` both ways and expects the same outcome; returns it.
template <class R>
std::string expectSameRead(const std::string& text) {
    SCOPED_TRACE(text.substr(0, 200));
    const std::string fromJson = outcomeOf([&] { return R::fromJson(json::parseJson(text)); });
    const std::string fromDocument = outcomeOf([&] { return json::readRecord<R>(text); });
    EXPECT_EQ(fromDocument, fromJson);
    // Equal records, not only equal text forms.
    if (fromJson.rfind("type: ", 0) != 0 && fromJson.rfind("argument: ", 0) != 0 &&
        fromJson.rfind("format: ", 0) != 0 && fromJson.rfind("other: ", 0) != 0) {
        const R a = R::fromJson(json::parseJson(text));
        const R b = json::readRecord<R>(text);
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.hash(), b.hash());
        // The same JSON text: numbers of the same kinds, keys in the same order.
        EXPECT_EQ(b.toJson().dump(), a.toJson().dump());
    }
    return fromJson;
}

constexpr const char* kKitchen = R"("id": "k1", "at": "2024-01-01T00:00:00Z", "level": "low")";

std::string kitchenText(const std::string& extra) {
    return "{" + std::string(kKitchen) + (extra.empty() ? "" : ", " + extra) + "}";
}

}  // namespace

TEST(DocumentRead, KitchenReadsAsFromJsonValues) {
    const char* extras[] = {
        "",
        R"("count": null, "on": null, "tags": null, "ratio": null, "shade": null)",
        R"("serverId": "9", "Count": 3)",
        R"("count": 3.99)",
        R"("count": -2.9)",
        R"("count": 1e300)",
        R"("count": -0)",
        R"("count": 9223372036854775807)",
        R"("count": 9223372036854775808)",
        R"("count": 18446744073709551615)",
        R"("count": 123456789012345678901234)",
        R"("count": -9223372036854775809)",
        R"("ratio": 2)",
        R"("amount": 12)",
        R"("amount": 12.0)",
        R"("amount": -0.0)",
        R"("amount": 18446744073709551615)",
        R"("exact": 1e-7)",
        R"("at": "2024-01-01T01:00:00+01:00")",
        R"("at": "yesterday")",
        R"("at": 1704067200000)",
        R"("until": "2024-02-30T00:00:00Z")",
        R"("shade": "dark_grey")",
        R"("shade": "DARK")",
        R"("shade": 4)",
        R"("level": "high", "maybeLevel": "low")",
        R"("level": null)",
        R"("level": "mid")",
        R"("level": 5)",
        R"("level": [1, {"a": null}])",
        R"("maybeLevel": "mid")",
        R"("levels": ["high", "low"])",
        R"("levels": ["low", "mid"])",
        R"("levels": "low")",
        R"("default": {"x": [1, "y"], "z": null})",
        R"("default": false)",
        R"("default": "caf\u00e9 \ud83d\ude00")",
        R"("default": {"b": 1, "a": 2, "b": 3})",
        R"("default": ["\u0001\"\\\/\n\t\r\u001f", 1.0, 2.50, 1e300, -0.0, -0, 5, -7, 18446744073709551615, 1e-320])",
        R"("tags": ["a", null])",
        R"("tags": ["a", 1])",
        R"("tags": {"a": "b"})",
        R"("tags": ["\u0000", "\"", "\\", "\/", "\n\t"])",
        R"("grid": [["a", "b"], []])",
        R"("grid": [["a"], "b"])",
        R"("leaves": [{"name": "x"}, {"name": "y", "weight": 2}])",
        R"("leaves": [{"name": "x"}, {"weight": 2}])",
        R"("leaves": [{"name": "x"}, 7])",
        R"("byName": {"x": {"name": "n"}, "y": {"name": "m", "weight": 0.25}})",
        R"("byName": {"x": {"name": "n"}, "x": {"name": "last"}})",
        R"("byName": {"x": {"weight": 1}, "x": {"name": "last"}})",
        R"("byName": {"x": 5})",
        R"("labels": {"b": "2", "a": "1"})",
        R"("labels": {"b": "2", "a": "1", "b": "3"})",
        R"("labels": {"b": 2})",
        R"("leaf": {"name": "l"})",
        R"("leaf": {"name": 3})",
        R"("leaf": "l")",
        R"("owner": {"id": "1", "username": "u", "displayName": "U"})",
        R"("owner": {"id": "1", "username": "u"})",
        R"("point": {"at": "3,4"})",
        R"("point": {"at": "34"})",
        R"("point": [3, 4])",
        R"("delete": true)",
        R"("token": "s3cret")",
        R"("id": "  k 1\n")",
        R"("id": 17)",
        R"("id": "first", "id": "second")",
        R"("id": "first", "id": null)",
        R"("note": "x", "note": 1)",
    };
    for (const char* extra : extras) expectSameRead<Kitchen>(kitchenText(extra));
    // A text's default, made only when its key is missing or null.
    for (const char* discriminator : {"", R"(, "discriminator": null)", R"(, "discriminator": 7)",
                                      R"(, "discriminator": "0001", "discriminator": "0002")"}) {
        expectSameRead<Kitchen>(
            kitchenText(std::string(R"("owner": {"id": "1", "username": "u", "displayName": "U")") +
                        discriminator + "}"));
    }
    // Maps of a few members and of more (each key once, or one given twice), lists longer than a batch of
    // elements, each between values of every width on the tape.
    const auto members = [](int count, const char* last) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += "\"k" + std::to_string(i) + "\": \"" + std::to_string(i) + "\", ";
        return out + last;
    };
    const auto elements = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += (i ? ", \"" : "\"") + std::to_string(i) + "\"";
        return out;
    };
    for (int count : {6, 7, 8, 15, 16, 17, 33}) {
        const std::string n = std::to_string(count);
        expectSameRead<Kitchen>(kitchenText(R"("count": 1.5, "labels": {)" +
                                            members(count, R"("z": "end"})") + R"(, "ratio": 2, "tags": [)" +
                                            elements(count) + R"(], "on": false)"));
        expectSameRead<Kitchen>(kitchenText(R"("labels": {)" + members(count, R"("k0": "again"})") +
                                            R"(, "grid": [[)" + elements(count) + "], [" + elements(count) +
                                            "]]"));
        std::string byName = R"("byName": {)";
        for (int i = 0; i < count; ++i)
            byName += "\"n" + std::to_string(i) + R"(": {"weight": 2, "name": "x"}, )";
        expectSameRead<Kitchen>(
            kitchenText(byName + R"("last": {"name": "l"}}, "leaves": [{"name": ")" + n + "\"}]"));
    }
    // A large map with a key given twice.
    std::string labels = R"("labels": {)";
    for (int i = 0; i < 20; ++i) labels += "\"k" + std::to_string(i) + "\": \"" + std::to_string(i) + "\", ";
    labels += R"("k3": "last"})";
    EXPECT_NE(expectSameRead<Kitchen>(kitchenText(labels)).find("k3: last"), std::string::npos);
    for (const char* text : {"[]", "null", "7", "\"k\"", R"({"at": "2024-01-01T00:00:00Z"})"}) {
        expectSameRead<Kitchen>(text);
    }
}

TEST(DocumentRead, LenientAndSkippingRecordsReadAsFromJsonValues) {
    const char* loose[] = {
        "{}",
        R"({"name": 7, "size": "9", "official": "true", "tags": [1, true, null, "t", [1, "a"], {"k": 2.5}]})",
        R"({"name": null, "size": 2.5, "official": true, "kept": [1, "k", null], "leaves": [{"name": "a"}, 3]})",
        R"({"name": [1, "a"], "leaves": [{"weight": 1}]})",
        R"({"leaf": 3, "status": "s"})",
        R"({"leaf": {"name": 1}})",
        R"({"status": 3})",
        R"({"tags": "not a list", "leaves": {"name": "x"}})",
    };
    for (const char* text : loose) expectSameRead<Loose>(text);
    for (const char* text : {R"({"ids": ["a", 1, null, "b"]})", R"({"ids": 5})", R"({})"})
        expectSameRead<Picky>(text);
    for (const char* text : {R"({"label": "r", "children": [{"label": "a", "children": [{"label": "b"}]}]})",
                             R"({"label": "r", "children": [{"children": []}]})"}) {
        expectSameRead<Tree>(text);
    }
    // A tree as deep as a text may nest: each level an object and a list.
    std::string deepTree = R"({"label": "leaf"})";
    for (int level = 1; level < json::kMaxNesting / 2; ++level) {
        deepTree = R"({"label": ")" + std::to_string(level) + R"(", "children": [)" + deepTree + "]}";
    }
    expectSameRead<Tree>(deepTree);
    for (const char* text : {R"({"value": 4})", R"({"value": "12"})", R"({"value": null})"}) {
        expectSameRead<Custom>(text);
    }
    for (const char* text :
         {R"({"schedule": {"a": [1, 2]}, "graph": {}, "extra": [null], "items": [null, 1, "x", {}]})",
          R"({"schedule": [1], "graph": {}})", R"({"graph": {"k": {"b": 1, "a": 2}}})"}) {
        expectSameRead<Raw>(text);
    }
}

TEST(DocumentRead, TextsThatAreNotRecordsFailAlike) {
    const std::string deep =
        "{\"items\": " + std::string(json::kMaxNesting, '[') + std::string(json::kMaxNesting, ']') + "}";
    const std::string deepest = "{\"items\": " + std::string(json::kMaxNesting - 1, '[') +
                                std::string(json::kMaxNesting - 1, ']') + "}";
    EXPECT_EQ(expectSameRead<Raw>(deep), "format: JSON nested deeper than 256 levels");
    expectSameRead<Raw>(deepest);
    for (const char* text : {"", "{", R"({"graph": {}} trailing)", "{\"graph\": {}, }",
                             "\xEF\xBB\xBF{\"graph\": {}}", "{\"graph\": \"\xC3\x28\"}"}) {
        expectSameRead<Raw>(text);
    }
}

TEST(DocumentRead, ASnapshotReadsAsFromJsonValues) {
    const char* text = R"({
        "me": {"id": "1", "username": "ann", "displayName": "Ann"},
        "friends": [{"id": "2", "username": "bob", "displayName": "Bob", "status": "online"}],
        "notifications": [{"id": "n1", "type": "mention", "userId": "1", "data": {"preview": "hi", "n": 2},
                           "createdAt": "t"},
                          {"id": "n2", "type": "no such type", "userId": "1"}, 5, null,
                          {"id": "n3", "type": "mention", "userId": "1", "actor": {"id": "2"}}],
        "privacy": {"dms": "friends", "calls": "friends"},
        "serverTs": 1714557600000,
        "railLayout": {"items": [{"serverId": "9"}]},
        "locale": "en"})";
    const std::string outcome = expectSameRead<talemo::contracts::ReadySnapshot>(text);
    EXPECT_EQ(json::readRecord<talemo::contracts::ReadySnapshot>(text).notifications.size(), 1u) << outcome;
    expectSameRead<talemo::contracts::ReadySnapshot>(
        R"({"me": {"id": "1", "username": "ann", "displayName": "Ann"}})");
    expectSameRead<talemo::contracts::ReadySnapshot>(
        R"({"me": {"id": "1", "username": "ann", "displayName": "Ann"}, "privacy": {}, "serverTs": 1, "notifications": {}})");
}

// The flags, integers and compact texts of a record, which a parsed document's reader takes straight from
// its tape: every kind of value, null, a key given twice either way, and texts on both sides of the bounds
// of the forms kept in place.
TEST(DocumentRead, FlagsIntegersAndTextsOfAMessageReadAsFromJsonValues) {
    using talemo::contracts::MessagePayload;
    const std::string head =
        R"({"id": "m1", "conversationId": "c", "authorId": "u", "content": "hi", "createdAt": "t")";
    for (const char* extra : {
             R"("kind": 9223372036854775807, "pinned": true, "listened": false)",
             R"("kind": -0, "listened": null)",
             R"("kind": 9223372036854775808)",
             R"("kind": -9223372036854775809)",
             R"("kind": 1.5, "pinned": 1)",
             R"("kind": null, "pinned": null, "color": null, "editedAt": null)",
             R"("kind": "7")",
             R"("listened": "true")",
             R"("color": "a long colour name past the shared table's bound")",
             R"("color": "red", "color": null)",
             R"("color": null, "color": "blue")",
             R"("color": 5)",
             R"("editedAt": "2024-01-01T00:00:00.000Z", "clientId": "12345678901234567890")",
             R"("pinned": true, "pinned": null)",
             R"("kind": 3, "kind": null)",
             R"("id": null)",
             R"("id": 7)",
             R"("content": null, "content": "x")",
             R"("content": "caf\u00e9 \ud83d\ude00 and more, past in place")",
         }) {
        expectSameRead<MessagePayload>(head + ", " + extra + "}");
    }
}

TEST(DocumentRead, ListsAndOptionalRecordsOfAMessageReadAsFromJsonValues) {
    const char* text =
        R"({"id": "m1", "conversationId": "c", "authorId": "u", "content": "hi", "createdAt": "t",
        "attachments": [{"url": "u", "filename": "f", "type": "image/png", "size": 3}],
        "reactions": [{"emoji": "👍", "count": 2, "reactedByMe": true}],
        "mentions": {"users": ["u"]}, "author": {"id": "u", "username": "n", "displayName": "N"},
        "replyTo": null})";
    expectSameRead<talemo::contracts::MessagePayload>(text);
    const auto message = json::readRecord<talemo::contracts::MessagePayload>(text);
    EXPECT_TRUE(message.author.has_value());
    EXPECT_FALSE(message.replyTo.has_value());
    EXPECT_EQ(message.author->username, QStringLiteral("n"));
    // Whole values read from lists of a document, as an acknowledgement carries them.
    const auto document = json::Document::parse(std::string("[") + text + ", " + text + "]");
    const auto messages =
        json::fromNode<json::List<talemo::contracts::MessagePayload>>(document.root(), "page");
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], message);
    EXPECT_EQ(outcomeOf([&] {
                  return json::fromNode<talemo::contracts::MessagePayload>(document.root().at(5), "page");
              }),
              outcomeOf([&] { return json::fromJson<talemo::contracts::MessagePayload>(Json(), "page"); }));
}

// The authors, mentions and reaction counts of messages read from different texts share one storage when
// they are equal; unequal ones (also where their hashes meet in the pool) keep their own values; changing
// one holder's value leaves the others as they were.
TEST(DocumentRead, EqualAuthorsMentionsAndReactionsOfMessagesShareTheirStorage) {
    using talemo::contracts::MessagePayload;
    const auto text = [](int id, const std::string& name, int count) {
        return R"({"id": ")" + std::to_string(id) +
               R"(", "conversationId": "c", "authorId": "u", "content": "hi", "createdAt": "t",
               "reactions": [{"emoji": "👍", "count": )" +
               std::to_string(count) + R"(, "reactedByMe": true}], "mentions": {"users": ["u"]},
               "author": {"id": "u", "username": ")" +
               name + R"(", "displayName": "N"}})";
    };
    const auto a = json::readRecord<MessagePayload>(text(1, "anna", 2));
    const auto b = json::readRecord<MessagePayload>(text(2, "anna", 2));
    const auto c = json::readRecord<MessagePayload>(text(3, "boris", 3));
    EXPECT_EQ(&*a.author, &*b.author);
    EXPECT_EQ(&*a.mentions, &*b.mentions);
    EXPECT_EQ(&(*a.reactions)[0], &(*b.reactions)[0]);
    EXPECT_NE(&*a.author, &*c.author);
    EXPECT_EQ(c.author->username, QStringLiteral("boris"));
    EXPECT_EQ((*c.reactions)[0].count, 3);
    EXPECT_EQ(b, MessagePayload::fromJson(json::parseJson(text(2, "anna", 2))));

    MessagePayload edited = b;
    edited.author->username = QStringLiteral("anya");
    EXPECT_EQ(a.author->username, QStringLiteral("anna"));
    EXPECT_EQ(b.author->username, QStringLiteral("anna"));

    // Many more people than the pool has room for: each message reads its own author.
    std::vector<MessagePayload> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back(json::readRecord<MessagePayload>(text(i, "u" + std::to_string(i % 700), i % 9)));
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(many[i].author->username, QString::fromStdString("u" + std::to_string(i % 700)));
        EXPECT_EQ((*many[i].reactions)[0].count, i % 9);
    }

    // Forgotten shared values are read into storage of their own again.
    json::releaseSharedValues();
    const auto d = json::readRecord<MessagePayload>(text(4, "anna", 2));
    EXPECT_NE(&*d.author, &*a.author);
    EXPECT_EQ(*d.author, *a.author);
}
