// Deep equality and hashing of JSON values, numbers and the shared containers of the records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>

#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/json/json_equality.h"
#include "core/json/list.h"
#include "core/json/map.h"
#include "core/json/number.h"
#include "core/json/text_form.h"
#include "core/json/value.h"

using talemo::Json;
using talemo::json::jsonEquals;
using talemo::json::jsonHash;
using talemo::json::List;
using talemo::json::Map;
using talemo::json::Number;
using talemo::json::parseJson;
using talemo::json::Value;

TEST(JsonEquals, ComparesDeeplyByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"null", "null", true},
        {"1", "1.0", true},
        {"-3", "-3.0", true},
        {"1", "1.5", false},
        {"18446744073709551615", "18446744073709551615", true},
        {"9223372036854775807", "-1", false},
        {"1e3", "1000", true},
        {"0.0", "-0.0", true},
        {"true", "true", true},
        {"true", "1", false},
        {"\"1\"", "1", false},
        {"\"a\"", "\"a\"", true},
        {"\"a\"", "\"A\"", false},
        {"[1, 2]", "[1, 2]", true},
        {"[1, 2]", "[2, 1]", false},
        {"[1, 2]", "[1, 2, 3]", false},
        {"[]", "{}", false},
        {"{\"a\": 1, \"b\": [1, {\"c\": 2}]}", "{\"b\": [1.0, {\"c\": 2}], \"a\": 1}", true},
        {"{\"a\": 1}", "{\"a\": 1, \"b\": null}", false},
        {"{\"a\": 1, \"b\": 2}", "{\"a\": 1, \"c\": 2}", false},
        {"{\"a\": null}", "{\"b\": null}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const Json a = parseJson(c.a);
        const Json b = parseJson(c.b);
        EXPECT_EQ(jsonEquals(a, b), c.equal);
        EXPECT_EQ(jsonEquals(b, a), c.equal);
        if (c.equal) {
            EXPECT_EQ(jsonHash(a), jsonHash(b));
        }
    }
}

TEST(JsonEquals, HashesSpreadDifferentValues) {
    const char* texts[] = {"null",  "0",          "1",          "-1",         "1.5",    "true",
                           "false", "\"\"",       "\"0\"",      "[]",         "{}",     "[0]",
                           "[[]]",  "{\"a\": 0}", "{\"a\": 1}", "{\"b\": 0}", "[1, 2]", "[2, 1]"};
    std::unordered_set<std::size_t> hashes;
    for (const char* text : texts) hashes.insert(jsonHash(parseJson(text)));
    EXPECT_EQ(hashes.size(), std::size(texts));
}

TEST(JsonNumber, KeepsItsKindAndComparesByValue) {
    EXPECT_TRUE(Number::fromJson(parseJson("12")).isInteger());
    EXPECT_FALSE(Number::fromJson(parseJson("12.0")).isInteger());
    EXPECT_EQ(Number::fromJson(parseJson("12.5")).toJson().dump(), "12.5");
    EXPECT_EQ(Number::fromJson(parseJson("12")).toJson().dump(), "12");
    EXPECT_EQ(Number::fromJson(parseJson("18446744073709551615")).toJson().dump(), "18446744073709551615");
    EXPECT_EQ(Number::integer(25), Number::real(25.0));
    EXPECT_EQ(Number::integer(25).hash(), Number::real(25.0).hash());
    EXPECT_EQ(Number::unsignedInteger(18446744073709549568ULL), Number::real(18446744073709549568.0));
    EXPECT_NE(Number::unsignedInteger(18446744073709551615ULL), Number::real(-1.0));
    EXPECT_NE(Number::integer(25), Number::real(25.5));
    EXPECT_EQ(Number::real(2.9).toInt64(), 2);
    EXPECT_EQ(Number::real(-2.9).toInt64(), -2);
    EXPECT_EQ(talemo::json::textOf(Number::integer(25)), QStringLiteral("25"));
    EXPECT_EQ(talemo::json::textOf(Number::real(25.5)), QStringLiteral("25.5"));
    EXPECT_EQ(talemo::json::textOf(Number::real(25.0)), QStringLiteral("25.0"));
}

TEST(JsonValue, HoldsAnyValueSharedAndComparesDeeply) {
    const Value object = Value::parse(R"({"a": [1, {"b": null}], "c": "x"})");
    const Value reordered = Value::parse(R"({"c": "x", "a": [1.0, {"b": null}]})");
    EXPECT_EQ(object, reordered);
    EXPECT_EQ(object.hash(), reordered.hash());
    EXPECT_NE(object, Value::parse(R"({"a": [{"b": null}, 1], "c": "x"})"));
    EXPECT_TRUE(Value().isNull());
    EXPECT_EQ(Value(), Value(Json()));
    EXPECT_EQ(talemo::json::textOf(object), QStringLiteral("{a: [1, {b: null}], c: x}"));

    const Value copy = object;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(&copy.json(), &object.json());
    EXPECT_THROW(Value::parse("{"), talemo::json::FormatFailure);
}

// A value read from a parsed text (its texts kept as compact texts, its lists and objects as their JSON
// text) equals and hashes as the same value decoded, whatever its kind.
TEST(JsonValue, AValueOfAParsedTextEqualsTheDecodedOne) {
    const char* const texts[] = {
        R"("")",
        R"("x")",
        R"("hey @you, look at this")",
        R"("2024-05-01T10:00:00.000Z")",
        R"("caf\u00e9 \ud83d\udd25")",
        R"("a\u0000b")",
        R"(12)",
        R"(1.5)",
        R"(true)",
        R"([1, "x"])",
        R"({"preview": "x"})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto document = talemo::json::Document::parse(text);
        const Value parsed = Value::fromNode(document.root());
        const Value decoded = Value::parse(text);
        EXPECT_EQ(parsed, decoded);
        EXPECT_EQ(decoded, parsed);
        EXPECT_EQ(parsed.hash(), decoded.hash());
        EXPECT_EQ(parsed.json(), parseJson(text));
        EXPECT_EQ(parsed, Value::fromNode(talemo::json::Document::parse(text).root()));
        for (const char* other : texts) {
            if (std::string_view(other) == text) continue;
            EXPECT_NE(parsed, Value::fromNode(talemo::json::Document::parse(other).root())) << other;
        }
    }
}

TEST(JsonList, IsASharedReadOnlyView) {
    const List<QString> list{QStringLiteral("a"), QStringLiteral("b")};
    const List<QString> copy = list;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(&copy.items(), &list.items());
    EXPECT_EQ(copy, list);
    EXPECT_NE(list, (List<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_NE(list.hash(), (List<QString>{QStringLiteral("b"), QStringLiteral("a")}).hash());

    const List<QString> longer = list.appended(QStringLiteral("c"));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(longer.size(), 3u);
    EXPECT_EQ(longer.back(), QStringLiteral("c"));
    EXPECT_EQ(longer.removedAt(0).front(), QStringLiteral("b"));
    EXPECT_EQ(list.replacedAt(1, QStringLiteral("z"))[1], QStringLiteral("z"));
    EXPECT_EQ(List<QString>(), List<QString>(std::vector<QString>{}));
    EXPECT_EQ(talemo::json::textOf(longer), QStringLiteral("[a, b, c]"));
}

TEST(JsonMap, ComparesByContentWhateverTheOrder) {
    const Map<std::int64_t> ab{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
    const Map<std::int64_t> ba{{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}};
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.hash(), ba.hash());
    EXPECT_NE(ab, (Map<std::int64_t>{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 3}}));
    EXPECT_NE(ab, (Map<std::int64_t>{{QStringLiteral("a"), 1}, {QStringLiteral("c"), 2}}));
    EXPECT_NE(ab, (Map<std::int64_t>{{QStringLiteral("a"), 1}}));

    // Entries keep their given order; lookups find every key.
    EXPECT_EQ(ba.keyAt(0), QStringLiteral("b"));
    EXPECT_EQ(talemo::json::textOf(ba), QStringLiteral("{b: 2, a: 1}"));
    ASSERT_NE(ab.find(u"b"), nullptr);
    EXPECT_EQ(*ab.find(u"b"), 2);
    EXPECT_EQ(ab.find(u"c"), nullptr);
    EXPECT_EQ(ab.value(u"a"), 1);

    // A key given twice keeps its first place and its last value.
    const Map<std::int64_t> twice{
        {QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}, {QStringLiteral("x"), 3}};
    EXPECT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice.keyAt(0), QStringLiteral("x"));
    EXPECT_EQ(twice.valueAt(0), 3);

    const auto changed = ab.with(QStringLiteral("a"), 9).without(u"b");
    EXPECT_EQ(changed, (Map<std::int64_t>{{QStringLiteral("a"), 9}}));
    EXPECT_EQ(ab.size(), 2u);

    std::vector<QString> keys;
    for (auto [key, value] : ba) keys.push_back(key + QString::number(value));
    EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("b2"), QStringLiteral("a1")}));
}

TEST(JsonMap, FindsKeysInLargeMaps) {
    std::vector<std::pair<QString, std::int64_t>> entries;
    for (int i = 999; i >= 0; --i) entries.emplace_back(QString::number(i), i);
    const Map<std::int64_t> map(entries);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(map.value(QString::number(i)), i);
    EXPECT_FALSE(map.contains(u"1000"));

    // Keys given twice in a large map: the first place, the last value.
    entries.emplace_back(QStringLiteral("5"), -5);
    entries.emplace_back(QStringLiteral("999"), -999);
    const Map<std::int64_t> twice(entries);
    EXPECT_EQ(twice.size(), 1000u);
    EXPECT_EQ(twice.keyAt(0), QStringLiteral("999"));
    EXPECT_EQ(twice.valueAt(0), -999);
    EXPECT_EQ(twice.value(u"5"), -5);
    EXPECT_EQ(twice.value(u"6"), 6);
}
