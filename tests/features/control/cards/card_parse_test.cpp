// The card editor's local reading of answers: parse rules, risky patterns, paths, list paths, item keys and
// private-looking values.
#include "features/control/cards/card_parse.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace talemo;
using namespace talemo::control;
using contracts::ControlCardParse;

namespace {

ControlCardParse rule(const char* regex,
                      std::vector<std::tuple<const char*, const char*, const char*>> names) {
    Json n = Json::array();
    for (auto& [name, type, sep] : names)
        n.push_back({{"name", name}, {"type", type}, {"sep", sep ? Json(sep) : Json()}});
    return ControlCardParse::fromJson(Json{{"regex", regex}, {"names", n}});
}

}  // namespace

TEST(CardParse, TrailingLineEndsGoBeforeTheMatch) {
    const auto got = cardParseText(QStringLiteral("5 online\r\n\r\n"),
                                   rule("^(\\d+) online$", {{"n", "number", nullptr}}));
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["n"], 5);
    EXPECT_FALSE(
        cardParseText(QStringLiteral("5 online\nmore"), rule("^(\\d+) online$", {{"n", "number", nullptr}})));
}

TEST(CardParse, NumbersReadAsTheServerReadsThem) {
    struct Row {
        const char* raw;
        Json want;  // null: no entry
    };
    const std::vector<Row> rows{{"12,5", 12.5},     {"5.00", 5},      {"1e15", 1e15},
                                {"1 000", nullptr}, {"NaN", nullptr}, {" -3 ", -3}};
    for (const Row& r : rows) {
        const auto got = cardParseText(QString::fromUtf8(r.raw), rule("^(.*)$", {{"v", "number", nullptr}}));
        ASSERT_TRUE(got) << r.raw;
        if (r.want.is_null()) {
            EXPECT_FALSE(got->contains("v")) << r.raw;
            continue;
        }
        ASSERT_TRUE(got->contains("v")) << r.raw;
        EXPECT_EQ((*got)["v"], r.want) << r.raw;
        EXPECT_EQ((*got)["v"].is_number_integer(), r.want.is_number_integer()) << r.raw;
    }
}

TEST(CardParse, NamesBindByPositionAndListsSplit) {
    const auto one = cardParseText(
        QStringLiteral("a b"),
        rule("^(\\w)", {{"x", "text", nullptr}, {"y", "text", nullptr}, {"z", "text", nullptr}}));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    EXPECT_FALSE(cardParseText(QStringLiteral("x"), rule("(", {{"x", "text", nullptr}})));
    EXPECT_FALSE(cardParseText(QStringLiteral("x"), rule("y", {{"x", "text", nullptr}})));
    const auto list = cardParseText(QStringLiteral("a, b,  c"), rule("^(.*)$", {{"l", "list", nullptr}}));
    EXPECT_EQ((*list)["l"], Json::array({"a", "b", "c"}));
    const auto comma = cardParseText(QStringLiteral("a,,b"), rule("^(.*)$", {{"l", "list", ","}}));
    EXPECT_EQ((*comma)["l"], Json::array({"a", "b"}));
    const auto none = cardParseText(QStringLiteral("x"), rule("^x(y)?", {{"l", "list", nullptr}}));
    EXPECT_EQ((*none)["l"], Json::array());
}

TEST(CardParse, RiskyPatterns) {
    for (const char* p : {"(a+)+", "(a|b)*", "(a{2})+", "(a+){2}", "((a)+)+"})
        EXPECT_TRUE(cardPatternRisky(p)) << p;
    for (const char* p : {"(ab)*", "(a+)?", "(a+) +", "[(a+)+]", "\\(a+\\)+"})
        EXPECT_FALSE(cardPatternRisky(p)) << p;
}

TEST(CardParse, ValuesAtPaths) {
    const Json doc = Json::parse(R"({"list":[1,2],"a":{"b":null}})");
    EXPECT_EQ(cardValueAt(doc, "list[2]"), nullptr);
    EXPECT_EQ(cardValueAt(doc, "list.x"), nullptr);
    ASSERT_NE(cardValueAt(doc, "  list[1] "), nullptr);
    EXPECT_EQ(*cardValueAt(doc, "  list[1] "), 2);
    ASSERT_NE(cardValueAt(doc, "a.b"), nullptr);
    EXPECT_TRUE(cardValueAt(doc, "a.b")->is_null());
}

TEST(CardParse, ListPathsAndItemKeys) {
    EXPECT_TRUE(cardListPaths(Json::parse("[1,2]")).isEmpty());
    EXPECT_EQ(cardListPaths(Json::parse(R"({"a":{"b":{"c":[1]}}})")), QStringList{"a.b.c"});
    EXPECT_TRUE(cardListPaths(Json::parse(R"({"a":{"b":{"c":{"d":[1]}}}})")).isEmpty());
    const Json doc = Json::parse(R"({"p":[{"name":"x","pos":{"x":1,"y":2,"deep":{"z":1}},"tags":[1]}]})");
    EXPECT_EQ(cardItemKeys(doc, "p"), (QStringList{"name", "pos.x", "pos.y"}));
}

TEST(CardParse, PrivateLookingValues) {
    const auto field = [](const char* json) {
        return contracts::ControlCardField::fromJson(Json::parse(json));
    };
    const auto value = [](const char* json) {
        return contracts::ControlCardValue::fromJson(Json::parse(json));
    };
    const auto single = field(R"({"id":"f1","path":"ip","label":"IP","kind":"text"})");
    for (const char* v : {R"({"v":"192.168.1.20"})", R"({"v":"999.999.999.999"})",
                          R"({"v":76561198000000001})", R"({"v":"mail me@x.org"})", R"({"v":"fe80::1"})"}) {
        const auto got = value(v);
        EXPECT_TRUE(cardPrivateHit(single, &got)) << v;
    }
    for (const char* v : {R"({"v":"1.2.3"})", R"({"v":true})", R"({"v":["192.168.1.1"]})",
                          R"({"v":"1765611980000000012"})"}) {
        const auto got = value(v);
        EXPECT_FALSE(cardPrivateHit(single, &got)) << v;
    }
    const auto table = field(R"({"id":"f2","path":"players","label":"P","kind":"table",
        "columns":[{"path":"name","label":"N"},{"path":"contact","label":"C"}]})");
    const auto rows = value(R"({"rows":[["Mira","mira@mail.test"]]})");
    const auto hit = cardPrivateHit(table, &rows);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->path, QStringLiteral("players[].contact"));
    EXPECT_EQ(hit->text, QStringLiteral("mira@mail.test"));
    EXPECT_FALSE(cardPrivateHit(table, nullptr));
}
