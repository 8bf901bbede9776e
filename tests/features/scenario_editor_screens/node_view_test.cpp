// The node view's rules: prop words, the frame's colour and width, the failed trail's tooltip, the run
// button rule and the pin type words.
#include "features/control/scenario_editor/node_view.h"

#include <gtest/gtest.h>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "scenario_editor_world.h"

using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

i18n::Translator translator() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

contracts::CatalogProp prop(const char* kind) {
    return contracts::CatalogProp::fromJson(Json{{"name", "p"}, {"kind", kind}});
}

TEST(NodeViewRules, PropWords) {
    const auto tr = translator();
    const QHash<QString, QString> labels{{"c1", "Players card"}, {"r1", "Staff"}};
    const auto words = [&](const char* kind, Json value) {
        GraphNode n = node("n1", "log");
        n.props = Json{{"p", value}};
        return propWords(n, prop(kind), labels, tr);
    };
    EXPECT_EQ(words("card", "self"), tr.t("control.editor.thisCard"));
    EXPECT_EQ(words("card", "c1"), "Players card");
    EXPECT_EQ(words("card", "c9"), tr.t("control.editor.cardGone"));
    EXPECT_EQ(words("role", "r9"), tr.t("control.editor.roleGone"));
    EXPECT_EQ(words("role", ""), QStringLiteral("—"));
    EXPECT_EQ(words("scenario", "sc-9"), "sc-9");
    EXPECT_EQ(words("channel", Json{{"var", "room"}}), "# room");
    EXPECT_EQ(words("channel", "plain"), QStringLiteral("—"));
    EXPECT_EQ(words("control", "self"), tr.t("control.editor.thisControl"));
    EXPECT_EQ(words("string", 5), "5");
}

TEST(NodeViewRules, FrameTrailRunAndTypeWords) {
    const auto tr = translator();
    ScenarioGraph g;
    g.nodes = {node("n1", "log")};
    NodeMeasure m(testFont());
    const NodeLayout layout = NodeLayout::of(g.nodes[0], g, catalog(), m, {});
    ui::Tokens tokens = ui::Tokens::dark();
    const NodeColours c = NodeColours::of(tokens);
    NodeViewInputs in{.node = &g.nodes[0], .layout = &layout, .catalog = &catalog()};
    in.selected = true;
    in.hasError = true;
    EXPECT_EQ(nodeFrame(in, c).first, c.danger);  // the error wins over the selection
    EXPECT_EQ(nodeFrame(in, c).second, 1.5);
    in.hasError = false;
    EXPECT_EQ(nodeFrame(in, c).first, c.accent);
    in.selected = false;
    in.trail = QStringLiteral("visited");
    EXPECT_EQ(nodeFrame(in, c).first, c.success);
    EXPECT_FALSE(trailTip(QStringLiteral("failed:")));
    EXPECT_EQ(trailTip(QStringLiteral("failed:timed out")), "timed out");

    // The run button: a runnable catalog node while hovered or after a test run; never without `runnable`.
    in.runnable = true;
    EXPECT_FALSE(nodeShowsRun(in));
    in.badge = QStringLiteral("12 ms");
    EXPECT_TRUE(nodeShowsRun(in));
    in.runnable.reset();
    EXPECT_FALSE(nodeShowsRun(in));

    EXPECT_EQ(pinTypeWords(tr, QStringLiteral("weird")), "weird");
    EXPECT_TRUE(pinTypeWords(tr, QStringLiteral("weird"), true).contains("weird"));
}

TEST(NodeViewRules, OutputPlatesShowTheLastRunsValueOnOneLine) {
    const auto tr = translator();
    ScenarioGraph g;
    g.nodes = {node("n1", "rcon_command")};
    NodeMeasure m(testFont());
    const NodeLayout layout = NodeLayout::of(g.nodes[0], g, catalog(), m, {});
    NodeViewInputs in{.node = &g.nodes[0], .layout = &layout, .catalog = &catalog()};
    const auto pin = [&](const char* name) {
        for (const auto& p : layout.outs)
            if (p.name == QLatin1String(name)) return p;
        return contracts::CatalogPin{};
    };
    EXPECT_FALSE(gaveOf(in, pin("reply")));  // no run
    in.gave = QHash<QString, Json>{{"reply", Json()}, {"exec", Json("x")}};
    ASSERT_TRUE(gaveOf(in, pin("reply")));
    EXPECT_TRUE(gaveOf(in, pin("reply"))->is_null());  // the run gave nothing
    EXPECT_FALSE(gaveOf(in, pin("exec")));             // flow outputs carry no value
    EXPECT_EQ(gaveText(Json(), tr), tr.t("control.node.empty"));
    EXPECT_EQ(gaveText(Json(""), tr), tr.t("control.node.empty"));
    EXPECT_EQ(gaveText(Json(3.0), tr), "3");
    EXPECT_EQ(gaveText(Json("two\nlines"), tr), "two lines");
    const QString hundred(100, QLatin1Char('a'));
    EXPECT_EQ(gaveText(Json(hundred.toStdString()), tr), QString(96, QLatin1Char('a')) + QStringLiteral("…"));
    EXPECT_EQ(gaveText(Json{{"k", 1}}, tr), R"({"k":1})");

    // The plate shows for the output under the pointer.
    in.hotPin = PinRef{"reply", true};
    bool plate = false;
    for (const auto& piece : nodePieces(in, m, tr))
        if (piece.key == u"control-node-output:n1:reply") plate = piece.text == tr.t("control.node.empty");
    EXPECT_FALSE(plate);  // its title comes first
    for (const auto& piece : nodePieces(in, m, tr))
        if (piece.key == u"control-node-output:n1:reply")
            plate = piece.text.endsWith(tr.t("control.node.empty"));
    EXPECT_TRUE(plate);
}

TEST(NodeViewRules, TheFieldKeysShowUnderAFocusedTextField) {
    ScenarioGraph g;
    g.nodes = {node("n1", "rcon_command"), node("n2", "sink"),
               node("n3", "rcon_command", 0, 0,
                    R"({"command": ")"
                    "l0\\nl1\\nl2\\nl3\\nl4\\nl5\\nl6"
                    R"("})")};
    NodeMeasure m(testFont());
    const NodeLayout text = NodeLayout::of(g.nodes[0], g, catalog(), m, {});
    NodeViewInputs in{.node = &g.nodes[0], .layout = &text, .catalog = &catalog()};
    EXPECT_FALSE(fieldKeysAt(in));
    in.focusField = QStringLiteral("command");
    const auto field = text.fieldAt("command");
    ASSERT_TRUE(field);
    EXPECT_EQ(fieldKeysAt(in), QPointF(field->left(), field->bottom() + 4));
    // A number field shows none.
    const NodeLayout number = NodeLayout::of(g.nodes[1], g, catalog(), m, {});
    NodeViewInputs numbers{.node = &g.nodes[1], .layout = &number, .catalog = &catalog()};
    numbers.focusField = QStringLiteral("n");
    EXPECT_FALSE(fieldKeysAt(numbers));
    // Under a field with more lines than it shows, the strip sits below the "more" line.
    const NodeLayout tall = NodeLayout::of(g.nodes[2], g, catalog(), m, {});
    NodeViewInputs more{.node = &g.nodes[2], .layout = &tall, .catalog = &catalog()};
    more.focusField = QStringLiteral("command");
    const auto tallField = tall.fieldAt("command");
    ASSERT_TRUE(tallField);
    bool hasMore = false;
    for (const auto& row : tall.rows)
        if (row.field && row.field->more >= 1) hasMore = true;
    EXPECT_EQ(fieldKeysAt(more), QPointF(tallField->left(), tallField->bottom() + 4 + (hasMore ? 14 : 0)));
}

}  // namespace
