// The node view's rules: prop words, the frame's colour and width, the failed trail's tooltip, the run
// button rule and the pin type words.
#include "features/control/scenario_editor/node_view.h"

#include <gtest/gtest.h>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "scenario_editor_world.h"

#include <QImage>
#include <QPainter>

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

// A node painted four times its size, so single graph units land on whole pixels.
QImage painted(const NodeViewInputs& in, const NodeColours& c, NodeMeasure& m) {
    QImage image((in.layout->size * 4).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(c.canvas);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(4, 4);
    paintNode(p, in, c, m, translator());
    return image;
}

bool near(QColor a, QColor b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor at(const QImage& image, QPointF graph) {
    return image.pixelColor((graph * 4).toPoint());
}

TEST(NodeViewPaint, AFocusedFieldChipHasTheAccentBorderAndGlow) {
    ScenarioGraph g;
    g.nodes = {node("n1", "rcon_command")};
    NodeMeasure m(testFont());
    const NodeLayout layout = NodeLayout::of(g.nodes[0], g, catalog(), m, {});
    ui::Tokens tokens = ui::Tokens::dark();
    const NodeColours c = NodeColours::of(tokens);
    NodeViewInputs in{.node = &g.nodes[0], .layout = &layout, .catalog = &catalog()};
    const auto field = layout.fieldAt("command");
    ASSERT_TRUE(field);
    const QPointF edge(field->left(), field->center().y());
    const QPointF outside = edge - QPointF(2, 0);
    const QImage plain = painted(in, c, m);
    in.focusField = QStringLiteral("command");
    const QImage focused = painted(in, c, m);
    EXPECT_FALSE(near(at(plain, edge), c.accent, 24));
    EXPECT_TRUE(near(at(focused, edge), c.accent, 24));
    // The glow: the accent at 14 % over the node's ground, 2 px out; nothing there without focus.
    const QColor under = at(plain, outside);
    const QColor glow = QColor::fromRgbF(under.redF() * 0.86 + c.accent.redF() * 0.14,
                                         under.greenF() * 0.86 + c.accent.greenF() * 0.14,
                                         under.blueF() * 0.86 + c.accent.blueF() * 0.14);
    EXPECT_FALSE(near(under, glow, 2));
    EXPECT_TRUE(near(at(focused, outside), glow));
    EXPECT_TRUE(near(at(focused, outside + QPointF(0, -4)), glow));
}

TEST(NodeViewPaint, ATickedCheckboxIsFilledInTheBooleanColourWithACheck) {
    ScenarioGraph g;
    g.nodes = {node("n1", "toggle", 0, 0, R"({"on": true})"), node("n2", "toggle")};
    NodeMeasure m(testFont());
    ui::Tokens tokens = ui::Tokens::dark();
    const NodeColours c = NodeColours::of(tokens);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        const GraphNode& n = g.nodes[on ? 0 : 1];
        const NodeLayout layout = NodeLayout::of(n, g, catalog(), m, {});
        NodeViewInputs in{.node = &n, .layout = &layout, .catalog = &catalog()};
        std::optional<QRectF> box;
        for (const auto& piece : nodePieces(in, m, translator()))
            if (piece.key == QStringLiteral("control-node-value:") + n.id + QStringLiteral(":on"))
                box = piece.rect;
        ASSERT_TRUE(box);
        EXPECT_EQ(box->size(), QSizeF(14, 14));
        const QImage image = painted(in, c, m);
        EXPECT_TRUE(near(at(image, QPointF(box->center().x(), box->top())), c.lineStrong, 24));
        const QColor fill = on ? c.pin(QStringLiteral("boolean")) : c.ground;
        EXPECT_TRUE(near(at(image, QPointF(box->center().x(), box->top() + 1.5)), fill));
        // The check, in the ground colour, only when ticked: the only pixels inside that are not the fill.
        int check = 0;
        for (int x = int(box->left() + 3) * 4; x < int(box->right() - 3) * 4; ++x)
            for (int y = int(box->top() + 3) * 4; y < int(box->bottom() - 3) * 4; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                if (!near(pixel, fill, 24)) {
                    ++check;
                    EXPECT_TRUE(near(pixel, c.ground, 24) || on);
                }
            }
        EXPECT_EQ(check > 20, on);
    }
}

TEST(NodeViewRules, TheMoreLineUnderAFieldChipSaysHowManyLinesItHides) {
    ScenarioGraph g;
    g.nodes = {node("n1", "rcon_command", 0, 0,
                    R"({"command": ")"
                    "l0\\nl1\\nl2\\nl3\\nl4\\nl5\\nl6\\nl7\\nl8"
                    R"("})"),
               node("n2", "rcon_command")};
    NodeMeasure m(testFont());
    const auto tr = translator();
    const NodeLayout tall = NodeLayout::of(g.nodes[0], g, catalog(), m, {});
    int more = 0;
    for (const auto& row : tall.rows)
        if (row.field) more = std::max(more, row.field->more);
    ASSERT_GE(more, 2);
    NodeViewInputs in{.node = &g.nodes[0], .layout = &tall, .catalog = &catalog()};
    std::optional<NodePiece> line;
    for (const auto& piece : nodePieces(in, m, tr))
        if (piece.key == u"control-node-more:command") line = piece;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, QStringLiteral("%1 more lines").arg(more));
    EXPECT_EQ(line->rect.top(), tall.fieldAt("command")->bottom());
    EXPECT_EQ(line->rect.height(), 14);
    EXPECT_EQ(tr.plural("control.feed.more", 1, {{"n", "1"}}), "1 more line");
    // A chip that shows all its text has none.
    const NodeLayout plain = NodeLayout::of(g.nodes[1], g, catalog(), m, {});
    NodeViewInputs short_{.node = &g.nodes[1], .layout = &plain, .catalog = &catalog()};
    for (const auto& piece : nodePieces(short_, m, tr))
        EXPECT_FALSE(piece.key.startsWith("control-node-more:"));
}

}  // namespace
