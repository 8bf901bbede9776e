// Node layouts and their measure: the knot, pill and compact forms, fields and boxes with hidden lines, the
// width limits, the add row, and a very long literal laid out only in part.
#include "features/control/scenario_editor/model/node_layout.h"

#include <gtest/gtest.h>

#include "scenario_editor_world.h"

using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

NodeLayout layoutOf(const GraphNode& n, NodeMeasure& m, QSet<QString> wired = {},
                    NodeLayoutOptions options = {}) {
    ScenarioGraph g;
    g.nodes.push_back(n);
    return NodeLayout::of(g.nodes.back(), g, catalog(), m, wired, options);
}

TEST(NodeLayoutTable, TheFormsOfANode) {
    NodeMeasure m(testFont());
    const NodeLayout unknown = layoutOf(node("n1", "nowhere"), m);
    EXPECT_EQ(unknown.size.height(), 42);
    EXPECT_GE(unknown.size.width(), 200);
    EXPECT_TRUE(unknown.rows.empty());
    EXPECT_TRUE(unknown.inPins.empty() && unknown.outPins.empty());

    const NodeLayout knot = layoutOf(node("k", "reroute"), m);
    EXPECT_TRUE(knot.knot);
    EXPECT_EQ(knot.size, QSizeF(20, 20));
    EXPECT_EQ(knot.outputAt("out"), QPointF(10, 10));
    EXPECT_EQ(knot.inputAt("in"), QPointF(10, 10));

    const NodeLayout three = layoutOf(node("m", "math"), m);
    EXPECT_TRUE(three.compact);
    EXPECT_EQ(three.size, QSizeF(70, 78));
    EXPECT_EQ(three.inputAt("a"), QPointF(0, 17));
    EXPECT_EQ(three.inputAt("b"), QPointF(0, 39));
    EXPECT_EQ(three.inputAt("c"), QPointF(0, 61));
    EXPECT_EQ(three.outputAt("result"), QPointF(70, 27));
    EXPECT_EQ(layoutOf(node("m", "negate"), m).size, QSizeF(70, 56));

    const NodeLayout pill = layoutOf(node("g", "get_variable"), m);
    EXPECT_TRUE(pill.pill);
    EXPECT_EQ(pill.size, QSizeF(132, 30));
    EXPECT_EQ(pill.outputAt("value"), QPointF(132, 15));
}

TEST(NodeLayoutTable, FieldsAndBoxesHideTheirLongerParts) {
    NodeMeasure m(testFont());
    const std::string twelve = Json(lines(12).toStdString()).dump();
    const NodeLayout log = layoutOf(node("n1", "log", 0, 0, ("{\"text\": " + twelve + "}").c_str()), m);
    ASSERT_EQ(log.rows.size(), 2u);
    const NodeRow& row = log.rows[1];
    ASSERT_TRUE(row.field);
    EXPECT_EQ(row.field->more, 7);
    EXPECT_EQ(row.field->height, 74);
    EXPECT_EQ(row.height, 94);
    ASSERT_TRUE(log.fieldAt("text"));

    const std::string thirty = Json(lines(30).toStdString()).dump();
    const NodeLayout note = layoutOf(node("n2", "note", 0, 0, ("{\"body\": " + thirty + "}").c_str()), m);
    ASSERT_EQ(note.rows.size(), 2u);
    EXPECT_EQ(note.rows[1].kind, RowKind::box);
    EXPECT_EQ(note.rows[1].field->height, 166);
    EXPECT_EQ(note.rows[1].height, 188);

    // A wired input shows no field: a long literal left on it does not widen the node.
    const std::string wide = Json(std::string(300, 'w')).dump();
    const NodeLayout wired =
        layoutOf(node("n3", "log", 0, 0, ("{\"text\": " + wide + "}").c_str()), m, {"text"});
    EXPECT_EQ(wired.size.width(), layoutOf(node("n3", "log"), m).size.width());
    EXPECT_FALSE(wired.fieldAt("text"));
}

TEST(NodeLayoutTable, WidthLimitsAndTheAddRow) {
    NodeMeasure m(testFont());
    // A long title (an unknown type is its own title) is held at 480, unless the floor is wider.
    const std::string longType(300, 'w');
    EXPECT_EQ(layoutOf(node("n1", longType.c_str()), m).size.width(), 480);
    EXPECT_EQ(layoutOf(node("n1", longType.c_str()), m, {}, {.floor = QSizeF(600, 10)}).size.width(), 600);

    const auto addRows = [&](int args) {
        const std::string props = "{\"args\": " + std::to_string(args) + "}";
        const NodeLayout l = layoutOf(node("f", "format_text", 0, 0, "{}", props.c_str()), m);
        int adds = 0;
        for (const auto& r : l.rows) adds += r.kind == RowKind::add;
        return adds;
    };
    EXPECT_EQ(addRows(3), 1);
    EXPECT_EQ(addRows(4), 0);

    // A boolean pin shows a toggle, not a field.
    const NodeLayout toggle = layoutOf(node("t", "toggle"), m);
    EXPECT_FALSE(toggle.fieldAt("on"));
}

TEST(NodeLayoutTable, AHugeLiteralIsLaidOutOnlyInPart) {
    NodeMeasure m(testFont());
    // 200 KB over 5,000 lines: the field counts the hidden lines without laying them out.
    QString big;
    for (int i = 0; i < 5000; ++i) big += QString(40, QLatin1Char('x')) + QLatin1Char('\n');
    const FieldBox box = m.fieldOf(big, 240);
    EXPECT_EQ(box.height, 74);
    EXPECT_GE(box.more, 5000 - 5);
    const auto counted = m.lines(big, TextUse::field, 226);
    EXPECT_GE(counted.count, 5000);
    // One long line without breaks is cut at 4,096 characters.
    const QString longLine(200000, QLatin1Char('y'));
    const FieldBox one = m.fieldOf(longLine, 240);
    EXPECT_EQ(one.width, 240);
    EXPECT_GT(one.more, 0);
}

TEST(NodeLayoutTable, MeasuresAreCached) {
    NodeMeasure m(testFont());
    const NodeLayout first = layoutOf(node("n1", "log", 0, 0, R"({"text": "hello"})"), m);
    const int made = m.layoutsMade();
    const NodeLayout again = layoutOf(node("n1", "log", 40, 80, R"({"text": "hello"})"), m);
    EXPECT_EQ(m.layoutsMade(), made);
    EXPECT_EQ(first.size, again.size);
}

}  // namespace
