// The editor's edits on an open scenario: nudges merged into one undo step, deleting knots with their wires
// spliced and locked nodes kept, duplicates, the clipboard text (ids, placement, variables, refused texts),
// knots, connecting under the typing rules (json into arrays through "as_array"), promotions and pruning;
// and the palette's rules (matching, sections, highlight, scroll targets).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/control/scenario_editor/model/editor_clipboard.h"
#include "features/control/scenario_editor/model/node_search_rules.h"
#include "features/control/scenario_editor/model/scenario_editor_model.h"
#include "features/control/scenario_editor/model/value_rules.h"
#include "manual_clock.h"
#include "scenario_editor_world.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

// The test world's catalog with json, arrays and knots.
const char* kEditCatalog = R"({"nodes": {
  "compatible": {"number": ["number", "string", "any"], "string": ["string", "any"], "exec": ["exec"],
                 "any": ["any", "string", "number", "json"], "json": ["json", "any", "array"], "array": ["array", "any"]},
  "groups": [{"id": "events", "title": "Events"}, {"id": "flow", "title": "Flow"}, {"id": "data", "title": "Data"},
             {"id": "connections", "title": "Connections"}, {"id": "variables", "title": "Variables"}],
  "nodes": [
    {"type": "on_button", "title": "On Button", "group": "events", "event": "button",
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "player", "type": "string"}]},
    {"type": "log", "title": "Log", "group": "flow",
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "text", "type": "string"}],
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "result", "type": "string"}]},
    {"type": "rcon_command", "title": "RCON command", "group": "flow", "requires": "rcon",
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "command", "type": "string"}],
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "reply", "type": "string"}]},
    {"type": "parse", "title": "Parse JSON", "group": "data",
     "inputs": [{"name": "text", "type": "string"}], "outputs": [{"name": "data", "type": "json"}]},
    {"type": "count", "title": "Count items", "group": "data",
     "inputs": [{"name": "items", "type": "array"}, {"name": "list", "type": "array", "ref": true}],
     "outputs": [{"name": "n", "type": "number"}]},
    {"type": "as_array", "title": "As array", "group": "data",
     "inputs": [{"name": "value", "type": "json"}], "outputs": [{"name": "array", "type": "array"}]},
    {"type": "get_variable", "title": "Get", "group": "variables", "compact": true, "dynamic": "variable_get",
     "outputs": [{"name": "value", "type": "any"}]},
    {"type": "set_variable", "title": "Set", "group": "variables", "dynamic": "variable_set",
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "value", "type": "any"}],
     "outputs": [{"name": "exec", "type": "exec"}],
     "props": [{"name": "variable", "kind": "variable"}, {"name": "target", "kind": "channel", "default": "c9"}]},
    {"type": "reroute", "title": "Knot", "group": "flow", "knot": true, "dynamic": "reroute",
     "inputs": [{"name": "in", "type": "any"}], "outputs": [{"name": "out", "type": "any"}]},
    {"type": "run_scenario", "title": "Call", "group": "flow",
     "inputs": [{"name": "exec", "type": "exec"}], "outputs": [{"name": "exec", "type": "exec"}]}
  ]}})";

class EditorEditsTest : public ::testing::Test {
protected:
    void settle() { world.settle(); }
    // Puts a graph in place as if it had been loaded.
    void use(std::vector<GraphNode> nodes, std::vector<GraphWire> wires = {}) {
        ASSERT_TRUE(model->graph && model->catalog);
        model->graph->nodes = std::move(nodes);
        model->graph->wires = std::move(wires);
        model->history.emplace(model->snapshot(), [this] { return clock.monotonicNow(); });
        model->selected.clear();
        model->dirty = false;
    }
    QStringList ids() const {
        QStringList out;
        for (const auto& n : model->graph->nodes) out << n.id;
        return out;
    }

    EditorWorld world{kEditCatalog};
    test::ManualClock& clock = world.clock;
    std::shared_ptr<test::FakeGateway>& fake = world.fake;
    std::unique_ptr<ScenarioEditorModel>& model = world.model;
    QStringList& toasts = world.toasts;
};

GraphWire wire(const char* a, const char* ap, const char* b, const char* bp) {
    return GraphWire{a, ap, b, bp};
}

}  // namespace

TEST_F(EditorEditsTest, NudgesInARowAreOneUndoStep) {
    use({node("n1", "log", 100, 100), node("n2", "log", 300, 100)});
    model->selected = {"n1", "n2"};
    model->nudge({16, 0});
    clock.advance(500ms);
    model->nudge({0, 16});
    EXPECT_EQ(model->graph->node("n1")->x, 116);
    EXPECT_EQ(model->graph->node("n2")->y, 116);
    ASSERT_TRUE(model->travel(true));
    EXPECT_EQ(model->graph->node("n1")->x, 100);
    EXPECT_EQ(model->graph->node("n1")->y, 100);
    EXPECT_EQ(model->selected, (QStringList{"n1", "n2"}));
}

TEST_F(EditorEditsTest, DeletingAKnotSplicesItsWiresWithoutDuplicates) {
    use({node("n1", "parse"), node("n2", "parse"), node("n3", "reroute"), node("n4", "count"),
         node("n5", "as_array")},
        {wire("n1", "data", "n3", "in"), wire("n2", "data", "n3", "in"), wire("n3", "out", "n4", "items"),
         wire("n3", "out", "n5", "value"), wire("n1", "data", "n5", "value")});
    model->selected = {"n3"};
    model->deleteSelected();
    EXPECT_EQ(ids(), (QStringList{"n1", "n2", "n4", "n5"}));
    const std::vector<GraphWire> expected{
        wire("n1", "data", "n5", "value"), wire("n1", "data", "n4", "items"),
        wire("n2", "data", "n4", "items"), wire("n2", "data", "n5", "value")};
    EXPECT_EQ(model->graph->wires, expected);
    EXPECT_TRUE(model->selected.isEmpty());
    // One undo step brings knot and wires back.
    ASSERT_TRUE(model->travel(true));
    EXPECT_EQ(model->graph->wires.size(), 5u);
}

TEST_F(EditorEditsTest, DeleteAndCutKeepLockedNodesAndSaySo) {
    use({node("n1", "log"), node("n2", "log"), node("n3", "log")});
    model->locked = {"n2"};
    model->selected = {"n1", "n2"};
    model->deleteSelected();
    EXPECT_EQ(ids(), (QStringList{"n2", "n3"}));
    EXPECT_EQ(model->selected, QStringList{"n2"});
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0], QStringLiteral("1 locked node stays in the scenario"));
}

TEST_F(EditorEditsTest, DuplicatesSitOffsetByTheExactMinimum) {
    use({node("n1", "log", 10.4, 10), node("n2", "log", 50, 30), node("n3", "log", 400, 400)},
        {wire("n1", "exec", "n2", "exec"), wire("n2", "exec", "n3", "exec")});
    model->selected = {"n1", "n2"};
    model->duplicateSelected();
    EXPECT_EQ(model->selected, (QStringList{"n4", "n5"}));
    EXPECT_DOUBLE_EQ(model->graph->node("n4")->x, 34.4);
    EXPECT_DOUBLE_EQ(model->graph->node("n4")->y, 34);
    EXPECT_DOUBLE_EQ(model->graph->node("n5")->x, 74.4);
    EXPECT_DOUBLE_EQ(model->graph->node("n5")->y, 54);
    EXPECT_EQ(model->graph->wires.back(), wire("n4", "exec", "n5", "exec"));
    EXPECT_EQ(model->graph->wires.size(), 3u);
}

TEST_F(EditorEditsTest, ClipboardTextsPasteAtThePointerWithFreshIdsAndTheirVariables) {
    ScenarioGraph from;
    from.variables = {GraphValue{.name = "hp", .type = "number", .defaultValue = Json(5)},
                      GraphValue{.name = "mp", .type = "number"}};
    from.nodes = {node("a", "get_variable", 40, 60, "{}", R"({"variable": "hp"})"), node("b", "log", 100, 60),
                  node("c", "log", 500, 500)};
    from.wires = {wire("a", "value", "b", "text"), wire("c", "exec", "b", "exec")};
    const QString text = copyNodes(from, {"a", "b"});
    const Json parsed = Json::parse(text.toStdString());
    EXPECT_EQ(parsed["talemo"], "control-nodes");
    EXPECT_EQ(parsed["nodes"].size(), 2u);
    EXPECT_EQ(parsed["wires"].size(), 1u);
    ASSERT_EQ(parsed["variables"].size(), 1u);
    EXPECT_EQ(parsed["variables"][0]["default"], 5);

    struct Case {
        const char* name;
        std::vector<GraphNode> nodes;
        std::vector<GraphValue> inputs, outputs;
        QStringList ids;
        std::size_t variables;
    };
    const std::vector<Case> cases{
        {"n1..n3 give n4, n5",
         {node("n1", "log"), node("n2", "log"), node("n3", "log")},
         {},
         {},
         {"n4", "n5"},
         1},
        {"n1 and n4 give n3, n5", {node("n1", "log"), node("n4", "log")}, {}, {}, {"n3", "n5"}, 1},
        {"an input hp wins", {}, {GraphValue{.name = "hp"}}, {}, {"n1", "n2"}, 0},
        {"an output hp does not", {}, {}, {GraphValue{.name = "hp"}}, {"n1", "n2"}, 1},
    };
    for (const Case& c : cases) {
        use(c.nodes);
        model->graph->inputs = c.inputs;
        model->graph->outputs = c.outputs;
        model->graph->variables.clear();
        model->pointer = {300, 200};
        model->paste(text);
        EXPECT_EQ(model->selected, c.ids) << c.name;
        EXPECT_EQ(model->graph->variables.size(), c.variables) << c.name;
        const GraphNode* b = model->graph->node(c.ids.value(1));
        ASSERT_TRUE(b) << c.name;
        EXPECT_EQ(b->x, 360) << c.name;
        EXPECT_EQ(b->y, 200) << c.name;
        EXPECT_EQ(model->graph->wires.back(), (GraphWire{c.ids[0], "value", c.ids[1], "text"})) << c.name;
    }
}

TEST_F(EditorEditsTest, ARefusedClipboardTextChangesNothing) {
    use({node("n1", "log")});
    const std::string good =
        R"({"talemo": "control-nodes", "v": 2, "nodes": [{"id": "x", "type": "log", "x": 0, "y": 0}]})";
    const std::vector<std::pair<const char*, std::string>> refused{
        {"empty array", "[]"},
        {"empty object", "{}"},
        {"prose", "copy me"},
        {"a wire of the wrong kind after good nodes",
         R"({"talemo": "control-nodes", "nodes": [{"id": "x", "type": "log", "x": 0, "y": 0}], "wires": [{"from": 1}]})"},
        {"nodes not a list", R"({"talemo": "control-nodes", "nodes": {"id": "x"}})"},
        {"a node of the wrong kind",
         R"({"talemo": "control-nodes", "nodes": [{"id": 5, "type": "log", "x": "a"}]})"},
        {"too deep", std::string(300, '[') + std::string(300, ']')},
        {"too large",
         R"({"talemo": "control-nodes", "nodes": [], "pad": ")" + std::string(kClipboardLimit, 'x') + "\"}"},
    };
    const QString before = model->snapshot();
    for (const auto& [name, text] : refused) {
        model->paste(QString::fromStdString(text));
        EXPECT_EQ(model->snapshot(), before) << name;
        EXPECT_FALSE(model->dirty) << name;
    }
    // Version 2 is not read: it pastes.
    model->paste(QString::fromStdString(good));
    EXPECT_EQ(ids(), (QStringList{"n1", "n2"}));
    // Unknown types are left out and counted.
    toasts.clear();
    model->paste(QStringLiteral(
        R"({"talemo": "control-nodes", "nodes": [{"id": "q", "type": "teleport", "x": 0, "y": 0}]})"));
    EXPECT_EQ(ids(), (QStringList{"n1", "n2"}));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0], QStringLiteral("1 node is not offered in this channel and was left out"));
}

TEST_F(EditorEditsTest, AKnotOnAWireSitsCentredAndSelected) {
    use({node("n1", "log"), node("n2", "log", 300, 0)}, {wire("n1", "exec", "n2", "exec")});
    model->knot(wire("n1", "exec", "n2", "exec"), {200, 100});
    const GraphNode* k = model->graph->node("n3");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->type, "reroute");
    EXPECT_EQ(k->x, 190);
    EXPECT_EQ(k->y, 90);
    const std::vector<GraphWire> expected{wire("n1", "exec", "n3", "in"), wire("n3", "out", "n2", "exec")};
    EXPECT_EQ(model->graph->wires, expected);
    EXPECT_EQ(model->selected, QStringList{"n3"});
    // A wire no longer there adds nothing.
    model->knot(wire("n1", "exec", "n2", "exec"), {200, 100});
    EXPECT_EQ(model->graph->nodes.size(), 3u);
}

TEST_F(EditorEditsTest, ConnectingReplacesAndCastsJsonIntoArrays) {
    use({node("n1", "on_button"), node("n2", "log", 300, 0), node("n3", "log", 300, 200),
         node("n4", "parse", 0, 300), node("n5", "count", 600, 300)});
    model->connect(wire("n1", "exec", "n2", "exec"));
    model->connect(wire("n1", "exec", "n3", "exec"));  // a flow output keeps one wire
    EXPECT_EQ(model->graph->wires, (std::vector<GraphWire>{wire("n1", "exec", "n3", "exec")}));
    model->connect(wire("n1", "player", "n2", "text"));
    model->connect(wire("n2", "result", "n2", "text"));  // a data input keeps one wire
    model->connect(wire("n1", "player", "n3", "text"));  // a data output feeds many
    model->connect(wire("n1", "player", "n3", "text"));  // twice is once
    EXPECT_EQ(model->graph->wires.size(), 3u);
    model->connect(wire("n1", "player", "n5", "items"));  // string does not fit array
    EXPECT_EQ(model->graph->wires.size(), 3u);

    // json into an array input goes through a new "as_array" halfway between the pins.
    model->connect(wire("n4", "data", "n5", "items"));
    const GraphNode* cast = model->graph->node("n6");
    ASSERT_TRUE(cast);
    EXPECT_EQ(cast->type, "as_array");
    const auto& l = model->layouts();
    const QPointF source = QPointF(0, 300) + *l["n4"]->outputAt("data");
    const QPointF target = QPointF(600, 300) + *l["n5"]->inputAt("items");
    const QPointF in = *l["n6"]->inputAt("value");
    const QPointF mid = (source + target) / 2;
    EXPECT_NEAR(cast->y, mid.y() - in.y(), 0.001);
    EXPECT_GT(cast->x, source.x());
    EXPECT_LT(cast->x + l["n6"]->size.width(), target.x());
    EXPECT_EQ(model->graph->wires[3], wire("n4", "data", "n6", "value"));
    EXPECT_EQ(model->graph->wires[4], wire("n6", "array", "n5", "items"));
    // ... but a reference input takes it directly.
    model->connect(wire("n4", "data", "n5", "list"));
    EXPECT_EQ(model->graph->wires.back(), wire("n4", "data", "n5", "list"));
    EXPECT_EQ(model->graph->nodes.size(), 6u);
}

TEST_F(EditorEditsTest, PromotionsNameTheirVariables) {
    use({node("n1", "log"), node("n2", "on_button", 0, 200)});
    const WireDrag fromResult{
        .node = "n1", .pin = "result", .output = true, .type = "string", .end = {400, 0}};
    ASSERT_TRUE(model->promote(fromResult));
    clock.advance(3s);
    ASSERT_TRUE(model->promote(fromResult));
    clock.advance(3s);
    const WireDrag intoThen{.node = "n1", .pin = "then", .output = false, .type = "string", .end = {-200, 0}};
    ASSERT_TRUE(model->promote(intoThen));
    ASSERT_EQ(model->graph->variables.size(), 3u);
    EXPECT_EQ(model->graph->variables[0].name, "result");
    EXPECT_EQ(model->graph->variables[1].name, "result2");
    EXPECT_EQ(model->graph->variables[2].name, "value");
    EXPECT_EQ(model->graph->node("n3")->type, "set_variable");
    EXPECT_EQ(model->graph->node("n5")->type, "get_variable");
    // A new setter starts without its channel prop, whatever the catalog's default.
    EXPECT_FALSE(model->graph->node("n3")->props.contains("target"));
    // The node and its wire undo together.
    ASSERT_TRUE(model->travel(true));
    EXPECT_FALSE(model->graph->node("n5"));
    EXPECT_EQ(model->graph->variables.size(), 2u);
}

TEST_F(EditorEditsTest, PruningDropsWiresOfGonePinsButKeepsCalls) {
    use({node("n1", "log"), node("n2", "run_scenario", 300, 0), node("n3", "log", 600, 0)},
        {wire("n1", "exec", "n2", "exec"), wire("n2", "old", "n3", "exec"), wire("n1", "gone", "n3", "text"),
         wire("n1", "exec", "n9", "exec")});
    model->pruneWires();
    const std::vector<GraphWire> expected{wire("n1", "exec", "n2", "exec"), wire("n2", "old", "n3", "exec")};
    EXPECT_EQ(model->graph->wires, expected);
}

TEST_F(EditorEditsTest, AWireDroppedOnTheFieldLandsTheNodeUnderThePointer) {
    use({node("n1", "on_button")});
    const WireDrag drag{.node = "n1", .pin = "exec", .output = true, .type = "exec", .end = {400, 120}};
    const auto* rcon = model->catalog->node("rcon_command");
    const auto land = model->landing(*rcon, drag);
    ASSERT_TRUE(land);
    EXPECT_EQ(land->pin.name, "exec");
    EXPECT_FALSE(model->landing(*model->catalog->node("parse"), drag));
    model->dropPicked(drag, "rcon_command");
    const GraphNode* n = model->graph->node("n2");
    ASSERT_TRUE(n);
    EXPECT_EQ(QPointF(n->x, n->y) + land->at, QPointF(400, 120));
    EXPECT_EQ(model->graph->wires.back(), wire("n1", "exec", "n2", "exec"));
    EXPECT_EQ(model->memory.recent().value(0), "rcon_command");
    ASSERT_TRUE(model->travel(true));
    EXPECT_EQ(model->graph->nodes.size(), 1u);
    EXPECT_TRUE(model->graph->wires.empty());
}

TEST_F(EditorEditsTest, UndoKeepsOnlyTheSelectedNodesTheSnapshotHolds) {
    use({node("n1", "log")});
    model->addNode("log", {100, 100});
    model->selected = {"n1", "n2"};
    const int epoch = model->graphEpoch();
    ASSERT_TRUE(model->travel(true));
    EXPECT_EQ(model->selected, QStringList{"n1"});
    EXPECT_NE(model->graphEpoch(), epoch);
    EXPECT_TRUE(model->travel(false));
    EXPECT_FALSE(model->travel(false));  // at the newest snapshot
}

// ---- the palette's rules

namespace {
const contracts::ControlCatalog& editCatalog() {
    static const contracts::ControlCatalog c = contracts::ControlCatalog::fromAnswer(j(kEditCatalog));
    return c;
}
i18n::Translator translator() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}
QStringList typesOf(const std::vector<NodeSearchItem>& items) {
    QStringList out;
    for (const auto& i : items) out << (i.head ? QStringLiteral("#") + i.title : i.node->type);
    return out;
}
}  // namespace

TEST(NodeSearchRulesTest, BrowsingSearchingAndWireSections) {
    const NodeSearchRules browse(editCatalog(), translator(), {"parse", "teleport"});
    EXPECT_EQ(browse.groups(), (QStringList{"recent", "events", "flow", "data", "connections", "variables"}));
    EXPECT_EQ(browse.initialGroup(), "recent");
    EXPECT_EQ(typesOf(browse.items({}, "connections")), (QStringList{"#Connections", "rcon_command"}));
    EXPECT_EQ(typesOf(browse.items({}, "flow")), (QStringList{"#Flow", "log", "reroute", "run_scenario"}));
    // Search: case-insensitive on titles, grouped by catalog group; recent is no group of its own.
    EXPECT_EQ(typesOf(browse.items("a", "recent")).mid(0, 3),
              (QStringList{"#Flow", "run_scenario", "#Data"}));
    EXPECT_EQ(typesOf(browse.items("rcon", "recent")), (QStringList{"#Connections", "rcon_command"}));
    EXPECT_TRUE(browse.items("zzz", "recent").empty());
    EXPECT_TRUE(browse.rowTitle(*editCatalog().node("rcon_command"), {}).contains("RCON"));
    EXPECT_EQ(browse.rowTitle(*editCatalog().node("rcon_command"), {"rcon"}), "RCON command");

    // A catalog without a "connections" group still offers the nodes that need one, in their own group.
    const auto plain =
        contracts::ControlCatalog::fromAnswer(j(R"({"nodes": {"groups": [{"id": "server", "title": "Server"}],
        "nodes": [{"type": "rcon_command", "title": "RCON command", "group": "server", "requires": "rcon"}]}})"));
    const NodeSearchRules noGroup(plain, translator(), {});
    EXPECT_EQ(typesOf(noGroup.items("rcon", {})), (QStringList{"#Server", "rcon_command"}));

    // Only events: no recent (parse is not offered).
    const NodeSearchRules events(editCatalog(), translator(), {"parse"},
                                 [](const contracts::CatalogNode& n) { return n.event.has_value(); });
    EXPECT_EQ(events.groups(), QStringList{"events"});

    // A wire of type string from an output: sections string, then others, then any; promote first.
    NodeSearchWire w;
    w.promote = true;
    w.type = "string";
    w.takes = true;
    w.fit = [](const contracts::CatalogNode& n) -> std::optional<contracts::CatalogPin> {
        for (const auto& p : n.inputs)
            if (p.type != u"exec" && editCatalog().fits("string", p.type)) return p;
        return std::nullopt;
    };
    const NodeSearchRules wired(editCatalog(), translator(), {}, {}, w);
    const auto items = wired.items({}, {});
    const QStringList got = typesOf(items);
    ASSERT_GE(got.size(), 4);
    EXPECT_EQ(got[0], "promote_variable");
    EXPECT_TRUE(got[1].startsWith('#'));
    EXPECT_EQ(got.last(), "set_variable");  // its "any" input comes last
    EXPECT_EQ(wired.hits(items).contains("recent"), false);
}

TEST(NodeSearchRulesTest, HighlightRunsAndScrollTargets) {
    const auto runs = [](const QString& text, const QString& q) {
        QStringList out;
        for (const auto& r : highlightRuns(text, q))
            out << (r.lit ? QStringLiteral("[") + r.text + "]" : r.text);
        return out.join(QString());
    };
    EXPECT_EQ(runs("abab", "ab"), "[ab][ab]");
    EXPECT_EQ(runs("aaa", "aa"), "[aa]a");
    EXPECT_EQ(runs("Get Player", "pla"), "Get [Pla]yer");
    EXPECT_EQ(runs("İzmir log", "log"), "İzmir [log]");
    EXPECT_EQ(runs("Log", ""), "Log");

    std::vector<NodeSearchItem> items;
    items.push_back({.head = true});
    for (int i = 0; i < 10; ++i) items.push_back({.node = &editCatalog().nodes[0]});
    items.push_back({.head = true});
    for (int i = 0; i < 10; ++i) items.push_back({.node = &editCatalog().nodes[0]});
    // Row 0 is at 6 + 28; row 9 ends at 6 + 28 + 460: in a view of 200 it scrolls to 300.
    EXPECT_EQ(scrollToRow(items, 9, false, 0, 200, 2000), 6 + 28 + 460 + 6 - 200);
    // Back up to row 0: its top.
    EXPECT_EQ(scrollToRow(items, 0, false, 300, 200, 2000), 34);
    // A group jump to row 10 keeps its heading: the target top is 28 above, less 6.
    EXPECT_EQ(scrollToRow(items, 10, true, 800, 200, 2000), 6 + 28 + 460 + 28 - 28 - 6);
    EXPECT_EQ(scrollToRow(items, 99, false, 50, 200, 2000), 50);
}

// ---- values and properties

TEST(ValueRulesTest, NamesDefaultsChannelsAndTimes) {
    const struct {
        QString name;
        bool ok;
    } names[] = {
        {QString(40, 'a'), true}, {QString(41, 'a'), false}, {"_x", true}, {"игрок", true}, {"9lives", false},
        {"a-b", false},           {"then", false},           {"", false}};
    for (const auto& c : names) EXPECT_EQ(validValueName(c.name), c.ok) << c.name.toStdString();

    // Inputs and variables share one namespace; outputs keep their own.
    ScenarioGraph g;
    g.inputs = {GraphValue{.name = "x"}};
    g.variables = {GraphValue{.name = "hp"}, GraphValue{.name = "mp"}};
    EXPECT_FALSE(freeValueName(g, "variable", "hp", "x"));
    EXPECT_FALSE(freeValueName(g, "variable", "hp", "mp"));
    EXPECT_TRUE(freeValueName(g, "variable", "hp", "hp"));
    EXPECT_TRUE(freeValueName(g, "output", "", "x"));

    bool bad = false;
    EXPECT_EQ(parseDefault("12,5", "number"), Json(12.5));
    EXPECT_EQ(parseDefault("", "number"), Json(0));
    EXPECT_FALSE(parseDefault("abc", "number", &bad));
    EXPECT_TRUE(bad);
    EXPECT_EQ(parseDefault("да", "boolean"), Json(true));
    EXPECT_EQ(parseDefault("yes", "boolean"), Json(false));
    EXPECT_EQ(defaultElements(R"([1, 2.0, "x", true])"), (QStringList{"1", "2", "x", "true"}));
    EXPECT_EQ(defaultElements("a, b"), QStringList{"a, b"});
    EXPECT_EQ(defaultElements("5"), QStringList{});
    EXPECT_EQ(defaultText(GraphValue{.type = "number", .defaultValue = Json(2.0)}), "2");

    EXPECT_EQ(toggleChannel(Json("all"), "c1"), Json::array({"c1"}));
    EXPECT_EQ(toggleChannel(Json::array({"c1"}), "c1"), Json("all"));
    EXPECT_EQ(toggleChannel(Json::array({"c1"}), "all"), Json("all"));

    EXPECT_FALSE(scheduleTime("7:5"));
    EXPECT_EQ(scheduleTime("7:05"), QString("07:05"));
    EXPECT_FALSE(scheduleTime("24:00"));
    EXPECT_FALSE(scheduleTime("12:60"));

    // Channel variable names: unsafe characters become "_", a leading digit gets the prefix, and the
    // suffix of a second one still keeps the name within 40 code points, never splitting a pair.
    ScenarioGraph h;
    EXPECT_EQ(channelVariableName(h, "game chat!"), "game_chat_");
    EXPECT_EQ(channelVariableName(h, "1st"), QStringLiteral("канал_1st"));
    EXPECT_EQ(channelVariableName(h, ""), QStringLiteral("канал"));
    const QString longName =
        QString(39, 'a') + QString::fromUcs4(U"\U0001D49C", 1);  // a letter outside the BMP
    const QString first = channelVariableName(h, longName);
    EXPECT_EQ(first.toUcs4().size(), 40);
    h.variables.push_back(GraphValue{.name = first});
    const QString second = channelVariableName(h, longName);
    EXPECT_EQ(second.toUcs4().size(), 40);
    EXPECT_TRUE(second.endsWith("_2"));
    EXPECT_TRUE(validValueName(second));
    EXPECT_EQ(nextRowName({"field1", "field3"}, "field"), "field4");
}

TEST_F(EditorEditsTest, PropsRowsChannelsAndInsertedValues) {
    use({node("n1", "set_variable", 0, 0), node("n2", "log", 300, 0)});
    model->bindChannel("n1", "c7", {{"c7", "game chat!"}});
    model->bindChannel("n2", "c7", {{"c7", "game chat!"}});
    ASSERT_EQ(model->graph->variables.size(), 1u);
    EXPECT_EQ(model->graph->variables[0].name, "game_chat_");
    EXPECT_TRUE(model->graph->variables[0].setting);
    EXPECT_EQ(model->graph->node("n2")->props["channel"], (Json{{"var", "game_chat_"}}));
    // A locked node keeps its props.
    model->locked = {"n2"};
    model->setProp("n2", "channel", std::nullopt);
    EXPECT_TRUE(model->graph->node("n2")->props.contains("channel"));
}

TEST_F(EditorEditsTest, RenamingAnInputTakesItsGettersAlongAndRefusesAVariablesName) {
    use({node("n1", "on_button"), node("n2", "get_variable", 0, 200, "{}", R"({"variable": "x"})"),
         node("n3", "log", 300, 0)},
        {wire("n1", "x", "n3", "text")});
    model->graph->inputs = {GraphValue{.name = "x"}};
    model->graph->variables = {GraphValue{.name = "hp", .type = "number"}};
    GraphValue renamed = model->graph->inputs[0];
    renamed.name = "hp";
    EXPECT_FALSE(model->updateValue("input", "x", renamed));  // a variable holds it
    renamed.name = "player";
    ASSERT_TRUE(model->updateValue("input", "x", renamed));
    EXPECT_EQ(model->graph->node("n2")->propString("variable"), "player");
    EXPECT_EQ(model->graph->wires[0].fromPin, "player");
    // A new variable takes the first free name; removing it leaves the rest.
    EXPECT_EQ(model->addValue("variable"), QString("value"));
    EXPECT_EQ(model->addValue("variable"), QString("value2"));
    model->removeValue("variable", "value");
    EXPECT_EQ(model->graph->variables.size(), 2u);
    EXPECT_EQ(model->graph->variables[1].name, "value2");
}

namespace {

TEST_F(EditorEditsTest, AddedValuesAreNumberedPastInputsAndVariablesAndOpenFresh) {
    use({});
    EXPECT_EQ(model->addValue("input"), QString("input"));
    EXPECT_EQ(model->selectedValue, QString("input:input"));
    EXPECT_EQ(model->freshValue, QString("input:input"));
    EXPECT_EQ(model->addValue("input"), QString("input2"));
    EXPECT_EQ(model->addValue("input"), QString("input3"));
    model->removeValue("input", "input2");
    EXPECT_FALSE(model->selectedValue);
    EXPECT_EQ(model->addValue("input"), QString("input2"));
    EXPECT_EQ(model->addValue("output"), QString("output"));
    // An input named "value" takes that name from the variables too.
    GraphValue v = model->graph->inputs[0];
    v.name = "value";
    ASSERT_TRUE(model->updateValue("input", "input", v));
    EXPECT_EQ(model->addValue("variable"), QString("value2"));
    // Selecting a row ends the fresh state; a rename carries the open row along.
    model->selectValue(QString("input:value"));
    EXPECT_FALSE(model->freshValue);
    v.name = "player";
    ASSERT_TRUE(model->updateValue("input", "value", v));
    EXPECT_EQ(model->selectedValue, QString("input:player"));
}

TEST_F(EditorEditsTest, ACommitFromAFormOfAnOlderGraphChangesNothing) {
    use({});
    model->addValue("input");
    const int epoch = model->graphEpoch();
    model->addValue("input");          // input2
    ASSERT_TRUE(model->travel(true));  // undo: input2 goes, the graph is another one
    model->addValue("input");          // input2 again, a new value under the same name
    GraphValue late = model->graph->inputs[1];
    late.description = QString("typed into the old form");
    EXPECT_FALSE(model->updateValue("input", "input2", late, epoch));
    EXPECT_FALSE(model->graph->inputs[1].description);
    EXPECT_TRUE(model->updateValue("input", "input2", late, model->graphEpoch()));
}

TEST_F(EditorEditsTest, FindSelectsTheFirstTitleHoldingTheTextTrimmedInAnyCase) {
    use({node("n1", "log", 100, 50), node("n2", "log", 400, 300)});
    model->view.zoom = 2;
    EXPECT_TRUE(model->findNode("  LOG "));
    EXPECT_EQ(model->selected, QStringList{"n1"});
    EXPECT_EQ(model->view.origin, QPointF(200 - 100 * 2, 160 - 50 * 2));
    EXPECT_EQ(model->view.zoom, 2);
    EXPECT_TRUE(model->findNode("log"));  // the same first match again
    EXPECT_EQ(model->selected, QStringList{"n1"});
    EXPECT_FALSE(model->findNode("nothing like it"));
    EXPECT_FALSE(model->findNode("   "));
    EXPECT_EQ(model->selected, QStringList{"n1"});
}

}  // namespace
