// The rows, paths and summaries of a JSON answer shown as a tree in the console.
#include "features/control/json_tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace talemo;
using namespace talemo::control;

namespace {

std::shared_ptr<const Json> doc(const char* text) {
    return std::make_shared<const Json>(Json::parse(text));
}

QStringList trails(const std::vector<JsonRow>& rows) {
    QStringList out;
    for (const JsonRow& r : rows) out << r.trail();
    return out;
}

}  // namespace

TEST(JsonTree, RowsComeDepthFirstAndAFoldedBranchHidesWhatIsBelowIt) {
    const auto value = doc(R"({"ok":true,"data":{"items":[{"name":"x"}],"n":2},"more":{"a":1}})");
    const QString data = QStringLiteral("data");
    auto rows = jsonTreeRows(value, {}, {data}, {});
    EXPECT_EQ(trails(rows), (QStringList{"ok", "data", "data › items", "data › n", "more"}));
    EXPECT_TRUE(rows[1].open);
    EXPECT_FALSE(rows[2].open);
    EXPECT_EQ(rows[2].depth, 1);
    // The user's choice beats the default; a branch opened shows its children.
    rows = jsonTreeRows(value, {}, {data}, {{"data", false}, {"more", true}});
    EXPECT_EQ(trails(rows), (QStringList{"ok", "data", "more", "more › a"}));
}

TEST(JsonTree, ASearchOpensEveryBranchHoldingAHitAndClearingItRestoresTheChoice) {
    const auto value = doc(R"({"a":{"b":{"Error":1}},"c":{"d":2}})");
    const std::map<QString, bool> folded{{"a", false}};
    auto rows = jsonTreeRows(value, QStringLiteral(" err "), {}, folded);
    EXPECT_EQ(trails(rows), (QStringList{"a", "a › b", "a › b › Error", "c"}));
    // A hit in a leaf's text opens its branch too.
    rows = jsonTreeRows(value, QStringLiteral("2"), {}, {});
    EXPECT_EQ(trails(rows), (QStringList{"a", "c", "c › d"}));
    rows = jsonTreeRows(value, QString(), {}, folded);
    EXPECT_EQ(trails(rows), (QStringList{"a", "c"}));
}

TEST(JsonTree, PathsTrailsAndWhetherAPathCanBeWritten) {
    auto rows = jsonTreeRows(doc(R"([[1,{"name":"x"}],2])"), {}, {}, {{"0", true}, {"0 › 1", true}});
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].path(), "[0]");
    EXPECT_EQ(rows[0].trail(), "0");
    EXPECT_EQ(rows[1].path(), "[0][0]");
    EXPECT_EQ(rows[3].path(), "[0][1].name");
    EXPECT_EQ(rows[4].trail(), "1");

    rows = jsonTreeRows(doc(R"({"a.b":1,"c[0]":2,"ok":3})"), {}, {}, {});
    EXPECT_EQ(rows[0].path(), "a.b");
    EXPECT_FALSE(rows[0].addressable());
    EXPECT_FALSE(rows[1].addressable());
    EXPECT_TRUE(rows[2].addressable());
}

TEST(JsonTree, TheDataOfAnOkEnvelopeOpensByDefault) {
    EXPECT_EQ(jsonTreeRoot(Json::parse(R"({"ok":true,"data":{"a":1}})")),
              std::vector<JsonKey>{QStringLiteral("data")});
    EXPECT_TRUE(jsonTreeRoot(Json::parse(R"({"ok":"yes","data":{"a":1}})")).empty());
    EXPECT_TRUE(jsonTreeRoot(Json::parse(R"({"ok":true,"data":3})")).empty());
    EXPECT_TRUE(jsonTreeRoot(Json::parse(R"([1])")).empty());
}

TEST(JsonTree, LeafTextsAndBranchSummaries) {
    EXPECT_EQ(jsonLeafText(Json::parse(R"("a\"b")")), "\"a\"b\"");
    EXPECT_EQ(jsonLeafText(Json::parse("1.5")), "1.5");
    EXPECT_EQ(jsonLeafText(Json::parse("null")), "null");
    EXPECT_EQ(jsonBranchCount(Json::parse(R"({})"), false), "{0}");
    EXPECT_EQ(jsonBranchCount(Json::parse(R"({"a":1,"b":[1,2],"c":{"d":true}})"), false),
              "{3}  a: 1, b: [2], c: {…}");
    EXPECT_EQ(jsonBranchCount(Json::parse(R"({"a":1})"), true), "{1}");
    Json twenty = Json::array();
    for (int i = 0; i < 20; ++i) twenty.push_back(i);
    const QString list = jsonBranchCount(twenty, false);
    EXPECT_EQ(list, "[20]  0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11");
    // A long first child: one piece cut to 80 and "…", then nothing more (past 240 in all).
    Json longFirst = Json::object();
    longFirst["s"] = std::string(300, 'x');
    longFirst["t"] = 1;
    const QString cut = jsonBranchCount(longFirst, false);
    EXPECT_EQ(cut,
              QStringLiteral("{2}  ") + QStringLiteral("s: \"") + QString(76, 'x') + QStringLiteral("…"));
}

TEST(JsonTree, ABranchPreviewIsCutOnACharacterBoundary) {
    // A flag made of two code points (four code units) straddles the 80th unit: the cut falls before it.
    Json value = Json::array();
    std::string text(77, 'a');
    text += "\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6";  // 🇺🇦
    value.push_back(text);
    const QString preview = jsonBranchCount(value, false);
    const QString piece = preview.mid(QStringLiteral("[1]  ").size());
    EXPECT_EQ(piece, QStringLiteral("\"") + QString(77, 'a') + QStringLiteral("…"));
}
