// Parsed documents and their nodes: the kinds and values they show, and that they decode every text the
// way the client's JSON decoder does (failures included).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/contracts/user.gen.h"
#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/json/failures.h"
#include "core/json/map.h"
#include "core/json/nesting.h"

using talemo::Json;
using talemo::json::Document;
using talemo::json::Node;
using Kind = talemo::json::Node::Kind;

namespace {

std::string failureOf(auto&& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

TEST(Document, ShowsEachValueWithItsKind) {
    struct Case {
        const char* text;
        Kind kind;
    };
    const Case cases[] = {
        {"null", Kind::null},
        {"true", Kind::flag},
        {"-5", Kind::integer},
        {"5", Kind::integer},
        {"9223372036854775807", Kind::integer},
        {"18446744073709551615", Kind::unsignedInteger},
        {"2.5", Kind::real},
        {"1e3", Kind::real},
        {"\"caf\\u00e9\"", Kind::text},
        {"[1, 2]", Kind::list},
        {"{\"a\": 1}", Kind::object},
        // Beyond 64 bits the decoder reads a real, so the document does too.
        {"123456789012345678901234", Kind::real},
        {"-9223372036854775809", Kind::real},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Document document = Document::parse(c.text);
        const Node root = document.root();
        EXPECT_EQ(root.kind(), c.kind);
        EXPECT_EQ(Node(talemo::json::parseJson(c.text)).kind(), c.kind);
        EXPECT_EQ(root.toJson(), talemo::json::parseJson(c.text));
    }
}

TEST(Document, KeepsKeyOrderAndTheLastValueOfAKeyGivenTwice) {
    const char* text = R"({"b": 1, "a": {"x": [1, "two", null]}, "b": 3})";
    const Document document = Document::parse(text);
    const Node root = document.root();

    std::vector<std::string> keys;
    for (const auto& [key, value] : root.members()) keys.emplace_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(root.find("b").integer(), 3);
    EXPECT_FALSE(root.find("c").present());
    EXPECT_EQ(root.find("a").find("x").at(1).text(), "two");
    EXPECT_TRUE(root.find("a").find("x").at(2).isNull());
    EXPECT_FALSE(root.find("a").find("x").at(3).present());

    const Json decoded = talemo::json::parseJson(text);
    EXPECT_EQ(root.toJson().dump(), decoded.dump());
    EXPECT_EQ(Node(decoded).toText(), decoded.dump());
    EXPECT_EQ(talemo::json::parseJson(root.toText()),
              talemo::json::parseJson(R"({"b": 1, "a": {"x": [1, "two", null]}, "b": 3})"));
}

// Values read one after another into the same Json come out as each one's own copy would: whatever shape
// the Json held before (lists and objects that grow, shrink, change keys or kinds, keys given twice).
TEST(Document, AssigningIntoAHeldValueGivesWhatACopyGives) {
    const std::vector<std::vector<const char*>> sequences{
        {R"({"seq":1,"content":"hello world"})", R"({"seq":2,"content":"hello world, a longer text"})",
         R"({"seq":3,"content":"hi"})"},
        {R"({"a":1,"b":2,"c":3})", R"({"a":1,"c":3})", R"({"c":3,"a":1,"b":{"x":[1,2]}})", R"({})"},
        {R"({"b":1,"a":2,"b":3})", R"({"a":0,"b":1,"a":2})", R"({"a":{"n":1},"a":[true]})"},
        {R"([1,[2,3],{"k":"v"}])", R"([1])", R"([{"k":"w","j":null},[2,3,4],"x",5])", R"([])"},
        {R"("text")", R"({"t":"text"})", R"(7)", R"([null])", R"(null)", R"("a longer text than before")",
         R"(-2.5)", R"(18446744073709551615)", R"(false)"},
        {R"({"deep":{"deeper":{"deepest":[1,{"x":"y"}]}}})", R"({"deep":{"deeper":{"deepest":[2]}}})",
         R"({"deep":{"other":1}})"},
    };
    for (const auto& texts : sequences) {
        Json held = "<unset>";
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            const Document document = Document::parse(text);
            document.root().assignTo(held);
            const Json copy = document.root().toJson();
            EXPECT_EQ(held, copy);
            EXPECT_EQ(held.dump(), copy.dump());  // key order too
        }
    }
    // A node of a Json value is copied.
    const Json value = talemo::json::parseJson(R"({"z":[1],"a":"b"})");
    Json held = talemo::json::parseJson(R"({"a":1})");
    Node(value).assignTo(held);
    EXPECT_EQ(held.dump(), value.dump());
}

TEST(Document, FailsLikeTheDecoder) {
    const std::string deep =
        std::string(talemo::json::kMaxNesting + 1, '[') + std::string(talemo::json::kMaxNesting + 1, ']');
    const std::string deepest =
        std::string(talemo::json::kMaxNesting, '[') + std::string(talemo::json::kMaxNesting, ']');
    for (const std::string& text : {std::string(""), std::string("[1,"), std::string("{\"a\" 1}"),
                                    std::string("\"\x01\""), std::string("[1] x"), deep}) {
        SCOPED_TRACE(text.substr(0, 20));
        const std::string expected = failureOf([&] { talemo::json::parseJson(text); });
        EXPECT_NE(expected, "no failure");
        EXPECT_EQ(failureOf([&] { Document::parse(text); }), expected);
        EXPECT_THROW(Document::parse(text), talemo::json::FormatFailure);
    }
    EXPECT_EQ(failureOf([&] { Document::parse(deep); }), "JSON nested deeper than 256 levels");
    EXPECT_EQ(Document::parse(deepest).root().kind(), Kind::list);
    // A byte order mark: the decoder skips it.
    EXPECT_EQ(Document::parse("\xEF\xBB\xBF[1]").root().at(0).integer(), 1);
}

TEST(Document, ReadsARecordFromText) {
    const auto user = talemo::json::readRecord<talemo::contracts::UserPayload>(
        R"({"id": "1", "username": "ann", "displayName": "Ann", "avatarId": null})");
    EXPECT_EQ(user.username, "ann");
    EXPECT_EQ(user.discriminator, "0000");
    EXPECT_FALSE(user.avatarId.has_value());
    EXPECT_EQ(
        failureOf([] { talemo::json::readRecord<talemo::contracts::UserPayload>(R"({"id": 1})"); }),
        failureOf([] { talemo::contracts::UserPayload::fromJson(talemo::json::parseJson(R"({"id": 1})")); }));
}

TEST(Document, MembersAreMatchedToFieldsByTheirWholeKey) {
    // Keys of a field's length that differ in one byte, the first or a later one, are other members; a key
    // given twice counts with its last value; the read is the one of the decoded value.
    const std::string text = R"({"id": "1", "stXtus": "idle", "status": "online", "systeM": true,
        "avatarIX": "x", "avatarId": "a1", "usernamE": "no", "username": "ann", "displayName": "Ann",
        "id": "2", "i": "3", "idd": "4", "lastSeenAt": "2024-05-01T10:00:00.000Z", "lastSeenAT": "no"})";
    const auto user = talemo::json::readRecord<talemo::contracts::UserPayload>(text);
    EXPECT_EQ(user, talemo::contracts::UserPayload::fromJson(talemo::json::parseJson(text)));
    EXPECT_EQ(user.id, "2");
    EXPECT_EQ(user.status, QStringLiteral("online"));
    EXPECT_FALSE(user.system);
    EXPECT_EQ(user.avatarId, QStringLiteral("a1"));
    EXPECT_EQ(user.username, "ann");
    EXPECT_EQ(user.lastSeenAt, QStringLiteral("2024-05-01T10:00:00.000Z"));
}

// Large texts keep the thread's parse buffers for the next one: documents that live side by side, and one
// parsed after the buffers were released, each still read their own values.
TEST(Document, LargeTextsReadTheirOwnValuesWhileBuffersAreKeptAndAfterRelease) {
    const auto bigText = [](int tag) {
        std::string text = "[";
        for (int i = 0; i < 200000; ++i) {
            if (i) text += ',';
            text += "{\"n\":" + std::to_string(i) + ",\"tag\":" + std::to_string(tag) + "}";
        }
        return text + "]";
    };
    const auto lastOf = [](const Document& d) {
        std::int64_t n = 0, tag = 0;
        for (const Node item : d.root().elements()) {
            n = item.find("n").integer();
            tag = item.find("tag").integer();
        }
        return std::pair{n, tag};
    };
    std::vector<Document> kept;
    for (int tag = 1; tag <= 3; ++tag) kept.push_back(Document::parse(bigText(tag)));
    const Document small = Document::parse(R"({"a":7})");
    using Pair = std::pair<std::int64_t, std::int64_t>;
    for (int tag = 1; tag <= 3; ++tag)
        EXPECT_EQ(lastOf(kept[static_cast<std::size_t>(tag - 1)]), Pair(199999, tag));
    EXPECT_EQ(small.root().find("a").integer(), 7);
    kept.clear();
    talemo::json::releaseJsonParseMemory();
    const Document after = Document::parse(bigText(4));
    EXPECT_EQ(lastOf(after), Pair(199999, 4));
}

// Equal short texts of one document share their storage, also those that first come after more distinct
// texts than the document's text table holds at a time (ids of a long list, then the kinds of another),
// and every text still reads as written.
TEST(Document, TextsThatRepeatLateInALongDocumentShareTheirStorage) {
    Json ids = Json::array();
    for (int i = 0; i < 10'000; ++i) ids.push_back(std::to_string(1'200'000'000'000'000 + i));
    const Json late = Json::array({"mention", "reply", "mention", "mention"});
    const Document document = Document::parse(Json{{"ids", ids}, {"kinds", late}}.dump());
    const auto read = [](const Node& list) {
        return talemo::json::fromNode<talemo::json::List<QString>>(list, "texts");
    };
    const auto readIds = read(document.root().find("ids"));
    ASSERT_EQ(readIds.size(), 10'000u);
    for (int i = 0; i < 10'000; i += 997)
        EXPECT_EQ(readIds[static_cast<std::size_t>(i)], QString::number(1'200'000'000'000'000 + i));
    const auto kinds = read(document.root().find("kinds"));
    ASSERT_EQ(kinds.size(), 4u);
    EXPECT_EQ(kinds[0], QStringLiteral("mention"));
    EXPECT_EQ(kinds[1], QStringLiteral("reply"));
    EXPECT_TRUE(kinds[0].isSharedWith(kinds[2]));
    EXPECT_TRUE(kinds[0].isSharedWith(kinds[3]));
}

// Compact texts read from a long run of unique names (more than the text table holds at a time, and the
// texts after it that skip the table), then from texts that repeat: each reads as written, as from the
// decoded value, and the repeated ones share their storage again.
TEST(Document, CompactTextsAfterALongRunOfUniqueNamesReadAsWritten) {
    using Texts = talemo::json::List<talemo::json::Text>;
    Json texts = Json::array();
    for (int i = 0; i < 20'580; ++i) texts.push_back("Display Name " + std::to_string(100'000 + i));
    for (int i = 0; i < 3; ++i) texts.push_back("the same long name, thrice");
    const std::string text = texts.dump();
    const Document document = Document::parse(text);
    const auto read = talemo::json::fromNode<Texts>(document.root(), "names");
    ASSERT_EQ(read.size(), 20'583u);
    for (int i = 0; i < 20'580; i += 1'009)
        EXPECT_EQ(read[static_cast<std::size_t>(i)], QStringLiteral("Display Name %1").arg(100'000 + i));
    EXPECT_EQ(read[20'582], QStringLiteral("the same long name, thrice"));
    EXPECT_EQ(read, talemo::json::fromJson<Texts>(texts, "names"));
    const auto charactersOf = [&](std::size_t i) {
        char scratch[32];
        const auto characters = read[i].latin1(scratch);
        EXPECT_TRUE(characters && characters->data() != scratch);  // kept in a block
        return characters ? characters->data() : nullptr;
    };
    EXPECT_EQ(charactersOf(20'580), charactersOf(20'581));
    EXPECT_EQ(charactersOf(20'580), charactersOf(20'582));
}

// The first text read after the text table has filled is shared with its later repeats like any other.
TEST(Document, TheFirstTextAfterTheTableFillsIsSharedWithItsRepeats) {
    for (const int before : {4'095, 4'096, 4'097, 8'192}) {
        SCOPED_TRACE(before);
        Json texts = Json::array();
        for (int i = 0; i < before; ++i) texts.push_back(std::to_string(1'200'000'000'000'000 + i));
        for (int i = 0; i < 3; ++i) texts.push_back("mention");
        const Document document = Document::parse(texts.dump());
        const auto read = talemo::json::fromNode<talemo::json::List<QString>>(document.root(), "texts");
        const auto first = static_cast<std::size_t>(before);
        EXPECT_EQ(read[first], QStringLiteral("mention"));
        EXPECT_TRUE(read[first].isSharedWith(read[first + 1]));
        EXPECT_TRUE(read[first].isSharedWith(read[first + 2]));
    }
}

// An object of one member reads into the same map from a parsed document as from a decoded value; a
// refused value fails alike, or leaves the map empty in a lenient read.
TEST(Document, OneMemberObjectsReadIntoMapsAsFromDecodedValues) {
    using talemo::json::Map;
    using talemo::json::Read;
    using talemo::json::Value;
    for (const char* text : {R"({"preview": "hey @you, look at this"})", R"({"a": 1})", R"({"a": null})",
                             R"({"a": {"b": [1, 2]}})", R"({})"}) {
        SCOPED_TRACE(text);
        const Document document = Document::parse(text);
        const auto fromDocument = talemo::json::fromNode<Map<Value>>(document.root(), "data");
        const auto fromValue = talemo::json::fromJson<Map<Value>>(Json::parse(text), "data");
        EXPECT_EQ(fromDocument, fromValue);
        EXPECT_EQ(fromDocument.hash(), fromValue.hash());
        ASSERT_EQ(fromDocument.size(), fromValue.size());
        if (fromValue.size() == 1) {
            EXPECT_EQ(fromDocument.keyAt(0), fromValue.keyAt(0));
            ASSERT_NE(fromDocument.find(fromValue.keyAt(0)), nullptr);
            EXPECT_EQ(fromDocument.find(fromValue.keyAt(0))->json(), fromValue.valueAt(0).json());
            EXPECT_EQ(fromDocument.find(u"other"), nullptr);
        }
    }
    const char* refused = R"({"a": "x"})";
    const Document document = Document::parse(refused);
    EXPECT_EQ(failureOf([&] { talemo::json::fromNode<Map<std::int64_t>>(document.root(), "counts"); }),
              failureOf([&] { talemo::json::fromJson<Map<std::int64_t>>(Json::parse(refused), "counts"); }));
    EXPECT_TRUE(
        talemo::json::fromNode<Map<std::int64_t>>(document.root(), "counts", Read::lenientSkip).empty());
}

// A wire string matches only the whole text: neither its start, nor a longer text, nor one that goes on
// past a NUL character.
TEST(Document, EnumsMatchTheirWholeWireString) {
    using talemo::contracts::NotificationType;
    struct Case {
        std::string text;
        std::optional<NotificationType> type;
    };
    const Case cases[] = {
        {"mention", NotificationType::mention},
        {"friend_request", NotificationType::friendRequest},
        {"login_alert", NotificationType::loginAlert},
        {"mentio", std::nullopt},
        {"mentions", std::nullopt},
        {std::string("mention\0", 8), std::nullopt},
        {"", std::nullopt},
        {"Mention", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = Json(c.text).dump();
        const Document document = Document::parse(text);
        const auto read = talemo::json::Codec<NotificationType>::lenient(
            document.root(), {"type", "", -1, {}}, talemo::json::Read::strict);
        EXPECT_EQ(read, c.type);
        EXPECT_EQ(talemo::json::Codec<NotificationType>::lenient(Node(Json(c.text)), {"type", "", -1, {}},
                                                                 talemo::json::Read::strict),
                  c.type);
    }
}
