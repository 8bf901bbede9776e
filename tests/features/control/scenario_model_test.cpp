// The scenario graph model: its JSON, node ids, pins, knots, titles, the value edits, the words of the
// scenario list and the fit rules of its toolbar and rows.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/json/failures.h"
#include "features/control/control_scenarios_state.h"
#include "features/control/scenario/scenario_edits.h"
#include "features/control/scenario/scenario_fits.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario/scenario_words.h"
#include "features/control/scenario_graph.h"

using namespace talemo;
using namespace talemo::control;

namespace {

Json j(const char* text) {
    return Json::parse(text);
}

const contracts::ControlCatalog& catalog() {
    static const contracts::ControlCatalog c = contracts::ControlCatalog::fromAnswer(j(R"({"nodes": {
      "compatible": {"number": ["number", "string", "any"], "string": ["string", "any"]},
      "nodes": [
        {"type": "on_button", "title": "On Button", "dynamic": "scenario_inputs",
         "outputs": [{"name": "exec", "type": "exec"}, {"name": "player", "type": "string"}]},
        {"type": "on_call", "title": "On Call", "dynamic": "scenario_inputs", "outputs": [{"name": "exec", "type": "exec"}]},
        {"type": "return", "title": "Return", "dynamic": "scenario_outputs", "inputs": [{"name": "exec", "type": "exec"}]},
        {"type": "format_text", "title": "Format", "dynamic": "format_args",
         "inputs": [{"name": "format", "type": "string"}], "outputs": [{"name": "result", "type": "string"}],
         "props": [{"name": "args", "kind": "number", "add": "Add argument", "max": 4}]},
        {"type": "make_array", "title": "Make array", "dynamic": "format_args", "outputs": [{"name": "array", "type": "array"}]},
        {"type": "run_program", "title": "Run program", "dynamic": "format_args"},
        {"type": "json_fields", "title": "Fields", "dynamic": "json_fields", "inputs": [{"name": "json", "type": "json"}]},
        {"type": "switch_cases", "title": "Switch", "dynamic": "switch_cases",
         "outputs": [{"name": "default", "type": "exec"}]},
        {"type": "get_variable", "title": "Get", "compact": true, "dynamic": "variable_get",
         "outputs": [{"name": "value", "type": "any"}]},
        {"type": "set_variable", "title": "Set", "dynamic": "variable_set",
         "inputs": [{"name": "exec", "type": "exec"}, {"name": "value", "type": "any"}],
         "outputs": [{"name": "exec", "type": "exec"}, {"name": "value", "type": "any"}]},
        {"type": "reroute", "title": "Knot", "knot": true, "dynamic": "reroute",
         "inputs": [{"name": "in", "type": "any"}], "outputs": [{"name": "out", "type": "any"}]},
        {"type": "number", "title": "Number", "outputs": [{"name": "value", "type": "number"}]},
        {"type": "text_sink", "title": "Text sink", "inputs": [{"name": "text", "type": "string", "spaces": true, "default": " "}]},
        {"type": "math", "title": "Math", "compact": true, "props": [{"name": "op", "default": "+"}]},
        {"type": "run_scenario", "title": "Call", "dynamic": "target", "inputs": [{"name": "exec", "type": "exec"}]}
      ]}})"));
    return c;
}

GraphNode node(const char* id, const char* type, const char* props = "{}") {
    return GraphNode{.id = id, .type = type, .props = j(props)};
}

QStringList names(const std::vector<contracts::CatalogPin>& pins) {
    QStringList out;
    for (const auto& p : pins) out << p.name;
    return out;
}

QString typeOfPin(const std::vector<contracts::CatalogPin>& pins, const char* name) {
    for (const auto& p : pins)
        if (p.name == QLatin1String(name)) return p.type;
    return QStringLiteral("<none>");
}

NodePins pins(const GraphNode& n, const ScenarioGraph& g, const ScenarioRefs& refs = {}) {
    return pinsOf(n, g, catalog(), QStringLiteral("c1"), refs, QStringLiteral("self-id"));
}

}  // namespace

// ---- graph JSON

TEST(ScenarioGraphJson, AnEmptyGraphWritesSevenKeys) {
    const Json out = ScenarioGraph{}.toJson();
    EXPECT_EQ(
        out.dump(),
        R"({"format_version":1,"name":"","inputs":[],"outputs":[],"variables":[],"nodes":[],"wires":[]})");
}

TEST(ScenarioGraphJson, NodesWriteRoundedRealsAndOnlyTheirMaps) {
    struct Case {
        double x, y;
        const char* text;
    };
    for (const Case& c : {Case{120, 0, R"("x":120.0,"y":0.0)"}, Case{10.5, -10.5, R"("x":11.0,"y":-11.0)"},
                          Case{10.49, -0.4, R"("x":10.0,"y":-0.0)"}}) {
        const GraphNode n{.id = "n1", .type = "reroute", .x = c.x, .y = c.y};
        EXPECT_EQ(n.toJson().dump(), std::string(R"({"id":"n1","type":"reroute",)") + c.text + "}") << c.x;
    }
    GraphNode full = node("n2", "format_text", R"({"args": 2})");
    full.values["format"] = "a {0}";
    EXPECT_EQ(
        full.toJson().dump(),
        R"({"id":"n2","type":"format_text","x":0.0,"y":0.0,"props":{"args":2},"values":{"format":"a {0}"}})");
}

TEST(ScenarioGraphJson, ValuesAndWiresReadAsTheyAreMeant) {
    const ScenarioGraph g = ScenarioGraph::fromJson(j(R"({
      "name": "A", "inputs": [{"name": "p"}], "outputs": [{"name": "r", "type": "number", "default": 4}],
      "variables": [{"name": "v", "setting": "true", "description": "  two words ", "choices": []},
                    {"name": "w", "setting": true, "description": "   ", "choices": [1, "b"]}],
      "nodes": [1, null, {"id": "n1", "type": "reroute"}],
      "wires": [{"from": {"node": 3, "pin": "out"}}, "x"]})"));
    EXPECT_EQ(g.name, "A");
    ASSERT_EQ(g.nodes.size(), 1u);
    EXPECT_EQ(g.nodes[0].x, 0);
    ASSERT_EQ(g.wires.size(), 1u);
    EXPECT_EQ(g.wires[0], (GraphWire{"3", "out", "", ""}));
    EXPECT_EQ(g.inputs[0].type, "string");
    EXPECT_FALSE(g.variables[0].setting);
    EXPECT_TRUE(g.variables[1].setting);
    EXPECT_EQ(g.variables[0].choices, QStringList());
    EXPECT_EQ(g.variables[1].choices, (QStringList{"1", "b"}));
    const Json out = g.toJson();
    EXPECT_FALSE(out["outputs"][0].contains("default"));
    EXPECT_TRUE(out["inputs"][0]["default"].is_null());
    EXPECT_EQ(out["variables"][0]["description"], "two words");
    EXPECT_FALSE(out["variables"][0].contains("choices"));
    EXPECT_FALSE(out["variables"][0].contains("setting"));
    EXPECT_FALSE(out["variables"][1].contains("description"));
    EXPECT_TRUE(ScenarioGraph::fromJson(out) == g);
}

TEST(ScenarioGraphJson, KeysOfTheWrongKindFailTheWholeRead) {
    for (const char* text :
         {R"({"name": 5})", R"({"nodes": {}})", R"({"nodes": [{"id": 1}]})", R"({"nodes": [{"x": "1"}]})",
          R"({"nodes": [{"props": []}]})", R"({"wires": [{"from": "a"}]})", R"({"inputs": [{"type": 1}]})",
          R"({"variables": [{"description": true}]})"})
        EXPECT_THROW(ScenarioGraph::fromJson(j(text)), json::TypeFailure) << text;
    // Null counts as absent.
    EXPECT_NO_THROW(ScenarioGraph::fromJson(j(R"({"name": null, "nodes": [{"id": null, "x": null}]})")));
}

TEST(ScenarioGraphJson, OutsideCoordinatesAreHeldWithinAMillion) {
    const ScenarioGraph g =
        ScenarioGraph::fromJson(j(R"({"nodes": [{"id": "a", "x": 1e300, "y": -1e300}]})"));
    EXPECT_EQ(g.nodes[0].x, 1e6);
    EXPECT_EQ(g.nodes[0].y, -1e6);
}

TEST(ScenarioGraphJson, ReadNodesShareNoMapsWithTheirSource) {
    const Json source = j(R"({"nodes": [{"id": "a", "props": {"fields": ["x"]}}]})");
    ScenarioGraph g = ScenarioGraph::fromJson(source);
    g.nodes[0].props["fields"].push_back("y");
    EXPECT_EQ(source["nodes"][0]["props"]["fields"].size(), 1u);
}

TEST(ScenarioGraphModel, FreshIdsAndLookups) {
    const auto withIds = [](std::initializer_list<const char*> ids) {
        ScenarioGraph g;
        for (const char* id : ids) g.nodes.push_back(node(id, "reroute"));
        return g;
    };
    EXPECT_EQ(withIds({"n1", "n2", "n3"}).freshId(), "n4");
    EXPECT_EQ(withIds({"n2", "n3"}).freshId(), "n4");
    EXPECT_EQ(withIds({"n4"}).freshId(), "n2");
    EXPECT_EQ(withIds({}).freshId(), "n1");
    ScenarioGraph twice = withIds({"a", "a"});
    twice.nodes[1].type = "other";
    EXPECT_EQ(twice.node("a")->type, "reroute");
    EXPECT_EQ(twice.node("b"), nullptr);
    EXPECT_EQ((GraphWire{"a", "b", "c", "d"}), (GraphWire{"a", "b", "c", "d"}));
}

TEST(ScenarioGraphModel, ACraftedRunOfIdsIsWalkedOnce) {
    ScenarioGraph g;
    for (int i = 1; i <= 20000; ++i) g.nodes.push_back(node("", "reroute"));
    for (int i = 0; i < 20000; ++i)
        g.nodes[static_cast<std::size_t>(i)].id = QStringLiteral("n%1").arg(20001 + i);
    EXPECT_EQ(g.freshId(), "n40001");
}

TEST(ScenarioGraphModel, ValueTypesAndShape) {
    ScenarioGraph g;
    g.inputs.push_back({.name = "a"});
    g.outputs.push_back({.name = "o", .type = "json"});
    g.variables.push_back({.name = "a", .type = "number"});
    g.variables.push_back({.name = "c", .type = "number"});
    EXPECT_EQ(g.valueType("a"), "string");
    EXPECT_EQ(g.valueType("c"), "number");
    EXPECT_EQ(g.valueType("o"), std::nullopt);
    ScenarioGraph shape;
    shape.inputs.push_back({.name = "a"});
    shape.variables.push_back({.name = "c", .type = "number"});
    EXPECT_EQ(shape.valueShape(), QStringLiteral("ia:string") + QChar(u'\0') + QStringLiteral("vc:number"));
}

// ---- pins

TEST(ScenarioPins, ArgumentCounts) {
    struct Case {
        const char* props;
        int count;
    };
    for (const Case& c :
         {Case{"{}", 1}, Case{R"({"args": "3"})", 3}, Case{R"({"args": 2.9})", 2},
          Case{R"({"args": 40})", 16}, Case{R"({"args": -2})", 0}, Case{R"({"args": "x"})", 1},
          Case{R"({"args": "2,5"})", 2}, Case{R"({"args": null})", 1}})
        EXPECT_EQ(argCount(node("n1", "format_text", c.props)), c.count) << c.props;
}

TEST(ScenarioPins, EachDynamicKindAddsItsPins) {
    ScenarioGraph g;
    g.inputs.push_back({.name = "player", .type = "number"});
    g.inputs.push_back({.name = "reason"});
    g.outputs.push_back({.name = "answer", .type = "json"});
    g.variables.push_back({.name = "count", .type = "number"});
    const NodePins event = pins(node("e", "on_button"), g);
    EXPECT_EQ(names(event.outs), (QStringList{"exec", "player", "reason"}));
    EXPECT_EQ(typeOfPin(event.outs, "player"), "number");
    EXPECT_EQ(names(pins(node("r", "return"), g).ins), (QStringList{"exec", "answer"}));
    const NodePins format = pins(node("f", "format_text", R"({"args": 3})"), g);
    EXPECT_EQ(names(format.ins), (QStringList{"format", "0", "1", "2"}));
    EXPECT_EQ(format.ins[1].title, "{0}");
    EXPECT_EQ(pins(node("m", "make_array", R"({"args": 2})"), g).ins[1].title, "[1]");
    EXPECT_EQ(pins(node("p", "run_program", R"({"args": 3})"), g).ins[2].title, "Arg 3");
    EXPECT_EQ(names(pins(node("j", "json_fields", R"({"fields": ["id", "", 3, "name"]})"), g).ins),
              (QStringList{"json", "id", "name"}));
    const NodePins sw = pins(node("s", "switch_cases", R"({"cases": ["a", 7, "", "b"]})"), g);
    EXPECT_EQ(names(sw.outs), (QStringList{"case:a", "case:b", "default"}));
    EXPECT_EQ(typeOfPin(pins(node("g", "get_variable", R"({"variable": "count"})"), g).outs, "value"),
              "number");
    EXPECT_EQ(typeOfPin(pins(node("g", "get_variable", R"({"variable": "nope"})"), g).outs, "value"), "any");
    const NodePins set = pins(node("v", "set_variable", R"({"variable": "count"})"), g);
    EXPECT_EQ(typeOfPin(set.ins, "value"), "number");
    EXPECT_EQ(typeOfPin(set.ins, "exec"), "exec");
    EXPECT_TRUE(pins(node("x", "unknown_type"), g).ins.empty());
}

TEST(ScenarioPins, CallNodesTakeTheirTargetsPinsButNotTheirOwn) {
    const ScenarioGraph g;
    const ScenarioRefs refs = {contracts::ControlScenarioRef::fromJson(j(
        R"({"id": "s2", "controlId": "c1", "name": "Other", "inputs": [{"name": "who"}], "outputs": [{"name": "ok", "type": "boolean"}]})"))};
    const NodePins call = pins(node("c", "run_scenario", R"({"scenario": "s2"})"), g, refs);
    EXPECT_EQ(names(call.ins), (QStringList{"exec", "who"}));
    EXPECT_EQ(names(call.outs), (QStringList{"ok"}));
    EXPECT_EQ(pins(node("c", "run_scenario", R"({"scenario": "self-id"})"), g, refs).ins.size(), 1u);
    EXPECT_EQ(pins(node("c", "run_scenario", R"({"scenario": "s2", "control": "c9"})"), g, refs).ins.size(),
              1u);
}

TEST(ScenarioPins, AddedPinsAreThoseThePropsMade) {
    const auto* format = catalog().node("format_text");
    const auto* sw = catalog().node("switch_cases");
    const auto* fields = catalog().node("json_fields");
    EXPECT_TRUE(isAddedPin(node("f", "format_text", R"({"args": 2})"), format, "1", false));
    EXPECT_FALSE(isAddedPin(node("f", "format_text", R"({"args": 2})"), format, "2", false));
    EXPECT_FALSE(isAddedPin(node("f", "format_text", R"({"args": 2})"), format, "format", false));
    EXPECT_TRUE(isAddedPin(node("s", "switch_cases", R"({"cases": ["a"]})"), sw, "case:a", true));
    EXPECT_FALSE(isAddedPin(node("s", "switch_cases", R"({"cases": ["a"]})"), sw, "case:a", false));
    EXPECT_TRUE(isAddedPin(node("j", "json_fields", R"({"fields": ["id"]})"), fields, "id", false));
    EXPECT_FALSE(isAddedPin(node("j", "json_fields", R"({"fields": ["id"]})"), nullptr, "id", false));
}

TEST(ScenarioPins, KnotsCarryTheTypeTheyAreWiredTo) {
    ScenarioGraph g;
    g.nodes = {node("num", "number"), node("k1", "reroute"), node("sink", "text_sink"), node("k2", "reroute"),
               node("k3", "reroute"), node("k4", "reroute"), node("k5", "reroute")};
    g.wires = {{"num", "value", "k1", "in"}, {"k1", "out", "sink", "text"}, {"k2", "out", "k3", "in"},
               {"k3", "out", "k2", "in"},    {"k4", "out", "k5", "in"},     {"k5", "out", "sink", "text"}};
    const auto typeOf = [&](const char* id) {
        return rerouteType(*g.node(id), g, catalog(), "c1", {}, std::nullopt);
    };
    EXPECT_EQ(typeOf("k1"), "number");
    EXPECT_EQ(typeOf("k2"), "any");  // only wired to another knot, both ways
    EXPECT_EQ(typeOf("k4"), "any");  // its only wire goes into another knot
    EXPECT_EQ(typeOf("k5"), "any");  // fed by an unconnected knot
    g.nodes.push_back(node("k6", "reroute"));
    EXPECT_EQ(rerouteType(*g.node("k6"), g, catalog(), "c1", {}, std::nullopt), "any");
}

TEST(ScenarioPins, ACycleOfKnotsWithTwoWiresEachIsTypedAtOnce) {
    ScenarioGraph g;
    for (int i = 0; i < 64; ++i) g.nodes.push_back(node("", "reroute"));
    for (int i = 0; i < 64; ++i) g.nodes[static_cast<std::size_t>(i)].id = QStringLiteral("k%1").arg(i);
    for (int i = 0; i < 64; ++i)
        for (int twice = 0; twice < 2; ++twice)
            g.wires.push_back(
                {QStringLiteral("k%1").arg(i), "out", QStringLiteral("k%1").arg((i + 1) % 64), "in"});
    const KnotTypes knots(g, catalog(), "c1", {}, std::nullopt);
    for (const GraphNode& n : g.nodes) EXPECT_EQ(knots.typeOf(n.id), "any");
}

TEST(ScenarioPins, TitlesAndTexts) {
    struct Case {
        GraphNode node;
        const char* title;
    };
    for (const Case& c : {Case{node("a", "on_button", R"({"label": "  "})"), "On Button · Kick"},
                          Case{node("a", "on_button", R"({"label": " Go "})"), "On Button · Go"},
                          Case{node("a", "get_variable", R"({"variable": "x"})"), "Get x"},
                          Case{node("a", "set_variable"), "Set"}, Case{node("a", "math"), "+"},
                          Case{node("a", "math", R"({"op": "*"})"), "*"}, Case{node("a", "nope"), "nope"},
                          Case{node("a", "number"), "Number"}})
        EXPECT_EQ(nodeTitle(c.node, catalog(), "Kick"), c.title) << c.title;
    const contracts::CatalogPin spaced = catalog().node("text_sink")->inputs[0];
    EXPECT_EQ(chipText(spaced, std::nullopt), " ");
    EXPECT_EQ(chipText(spaced, Json(5.0)), "5");
    EXPECT_EQ(chipText(catalog().node("format_text")->inputs[0], std::nullopt), "");
    EXPECT_EQ(node("a", "x", R"({"n": 3, "b": true, "s": "t"})").propString("n"), "3");
    EXPECT_EQ(node("a", "x", R"({"n": 3, "b": true, "s": "t"})").propString("b"), "true");
    const i18n::Translator tr;
    EXPECT_EQ(channelsWords(tr, Json("all"), {}), "control.editor.channels.all");
    EXPECT_EQ(channelsWords(tr, j(R"(["1", "2", "3"])"), {}), "control.editor.channels.count");
    EXPECT_EQ(channelsWords(tr, j(R"(["1", 2])"), {{"1", "general"}}),
              "general, control.editor.channels.gone");
    EXPECT_EQ(channelsWords(tr, j("[]"), {}), "");
}

// ---- edits

TEST(ScenarioEdits, InsertValueBuildsAFormatFromDeclaredValues) {
    ScenarioGraph g;
    g.inputs.push_back({.name = "player"});
    g.variables.push_back({.name = "score", .type = "number"});
    g.nodes = {node("n1", "on_button"), node("n2", "text_sink")};
    g.nodes[1].values["text"] = "Hi {player}, {player} has {score} {1} {nobody}";
    g.wires.push_back({"x", "y", "n2", "text"});
    const InsertedValue made = insertValue(g, "n2", "text", 400, 100);
    const GraphNode* f = g.node(made.formatId);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->values["format"], "Hi {0}, {0} has {1} {1} {nobody}");
    EXPECT_EQ(f->props["args"], 2);
    ASSERT_EQ(made.getterIds.size(), 1);
    const GraphNode* getter = g.node(made.getterIds[0]);
    EXPECT_EQ(getter->x, 228);
    EXPECT_EQ(getter->y, 134);
    EXPECT_NE(std::find(g.wires.begin(), g.wires.end(), GraphWire{"n1", "player", made.formatId, "0"}),
              g.wires.end());
    EXPECT_NE(
        std::find(g.wires.begin(), g.wires.end(), GraphWire{made.getterIds[0], "value", made.formatId, "1"}),
        g.wires.end());
    EXPECT_NE(std::find(g.wires.begin(), g.wires.end(), GraphWire{made.formatId, "result", "n2", "text"}),
              g.wires.end());
    EXPECT_EQ(std::find(g.wires.begin(), g.wires.end(), GraphWire{"x", "y", "n2", "text"}), g.wires.end());
    EXPECT_FALSE(g.node("n2")->values.contains("text"));
}

TEST(ScenarioEdits, InsertValueWithoutAnEventMakesGettersAndOnAnEmptyPinAFormatOfOne) {
    ScenarioGraph g;
    g.inputs.push_back({.name = "player"});
    g.variables.push_back({.name = "score"});
    g.nodes = {node("n1", "text_sink")};
    g.nodes[0].values["text"] = "{player} {score}";
    const InsertedValue made = insertValue(g, "n1", "text", 0, 0);
    ASSERT_EQ(made.getterIds.size(), 2);
    EXPECT_EQ(g.node(made.getterIds[0])->y, 34);
    EXPECT_EQ(g.node(made.getterIds[1])->y, 74);
    ScenarioGraph empty;
    empty.nodes = {node("n1", "text_sink")};
    const InsertedValue one = insertValue(empty, "n1", "text", 0, 0);
    EXPECT_EQ(empty.node(one.formatId)->props["args"], 1);
    EXPECT_FALSE(empty.node(one.formatId)->values.contains("format"));
}

TEST(ScenarioEdits, DropArgRenumbers) {
    struct Case {
        const char* in;
        int index;
        const char* out;
    };
    for (const Case& c :
         {Case{"Hello {0} and {1}!", 0, "Hello and {0}!"}, Case{"{0} world", 0, "world"},
          Case{"a {0} b {1} c {2}", 1, "a {0} b c {1}"}, Case{"{1}{1}", 1, ""}, Case{"x {3}", 1, "x {2}"}})
        EXPECT_EQ(dropArg(c.in, c.index), c.out) << c.in;
}

TEST(ScenarioEdits, RemovingAnArgumentMovesTheHigherOnesDown) {
    ScenarioGraph g;
    g.nodes = {node("f", "format_text", R"({"args": 3})")};
    g.nodes[0].values = j(R"({"format": "a {0} b {1} c {2}", "2": 5})");
    g.wires = {{"a", "o", "f", "0"}, {"b", "o", "f", "1"}, {"c", "o", "f", "2"}};
    EXPECT_TRUE(removeAddedPin(g, g.nodes[0], catalog().node("format_text"), "1", false));
    EXPECT_EQ(g.wires, (std::vector<GraphWire>{{"a", "o", "f", "0"}, {"c", "o", "f", "1"}}));
    EXPECT_EQ(g.nodes[0].values["format"], "a {0} b c {1}");
    EXPECT_EQ(g.nodes[0].values["1"], 5);
    EXPECT_FALSE(g.nodes[0].values.contains("2"));
    EXPECT_EQ(g.nodes[0].props["args"], 2);
    EXPECT_FALSE(removeAddedPin(g, g.nodes[0], catalog().node("format_text"), "format", false));
}

TEST(ScenarioEdits, RemovingFieldsAndCases) {
    ScenarioGraph g;
    g.nodes = {node("j", "json_fields", R"({"fields": ["id", "name", "id"]})"),
               node("s", "switch_cases", R"({"cases": ["x", "y"]})")};
    g.nodes[0].values["id"] = 1;
    g.wires = {{"a", "o", "j", "id"}, {"s", "case:x", "b", "in"}, {"c", "o", "s", "case:x"}};
    EXPECT_TRUE(removeAddedPin(g, g.nodes[0], catalog().node("json_fields"), "id", false));
    EXPECT_EQ(g.nodes[0].props["fields"], j(R"(["name"])"));
    EXPECT_FALSE(g.nodes[0].values.contains("id"));
    EXPECT_TRUE(removeAddedPin(g, g.nodes[1], catalog().node("switch_cases"), "case:x", true));
    EXPECT_EQ(g.wires, (std::vector<GraphWire>{{"c", "o", "s", "case:x"}}));
}

TEST(ScenarioEdits, DeletingValuesTakesTheirUses) {
    const auto build = [] {
        ScenarioGraph g;
        g.inputs.push_back({.name = "p"});
        g.outputs.push_back({.name = "r"});
        g.variables.push_back({.name = "v"});
        g.nodes = {node("e", "on_button"), node("gv", "get_variable", R"({"variable": "v"})"),
                   node("gp", "get_variable", R"({"variable": "p"})"),
                   node("b", "text_sink", R"({"a": {"var": "v"}, "c": {"var": "p"}, "k": 1})"),
                   node("ret", "return")};
        g.wires = {{"gv", "value", "b", "text"},
                   {"gp", "value", "b", "text"},
                   {"e", "p", "b", "x"},
                   {"b", "o", "ret", "r"}};
        return g;
    };
    ScenarioGraph g = build();
    EXPECT_EQ(usesOfValue(g, "variable", "v").bound, QStringList{"b"});
    deleteValue(g, "variable", "v");
    EXPECT_EQ(g.node("gv"), nullptr);
    EXPECT_FALSE(g.node("b")->props.contains("a"));
    EXPECT_TRUE(g.node("b")->props.contains("k"));
    EXPECT_TRUE(g.variables.empty());
    EXPECT_EQ(g.wires.size(), 3u);
    ScenarioGraph h = build();
    deleteValue(h, "input", "p");
    EXPECT_EQ(h.node("gp"), nullptr);
    EXPECT_TRUE(h.node("b")->props.contains("c"));
    EXPECT_EQ(h.wires, (std::vector<GraphWire>{{"gv", "value", "b", "text"}, {"b", "o", "ret", "r"}}));
    ScenarioGraph k = build();
    deleteValue(k, "output", "r");
    EXPECT_EQ(k.wires.size(), 3u);
    EXPECT_TRUE(k.outputs.empty());
    EXPECT_EQ(k.nodes.size(), 5u);
}

TEST(ScenarioEdits, DeletingAnInputKeepsTheGettersOfAVariableOfTheSameName) {
    ScenarioGraph g;
    g.inputs.push_back({.name = "x"});
    g.variables.push_back({.name = "x"});
    g.nodes = {node("gx", "get_variable", R"({"variable": "x"})")};
    deleteValue(g, "input", "x");
    EXPECT_NE(g.node("gx"), nullptr);
    EXPECT_TRUE(g.inputs.empty());
    EXPECT_EQ(g.variables.size(), 1u);
}

// ---- fits

TEST(ScenarioFits, ToolbarLayoutsFoldInOrder) {
    // create 120, more 28, filters 150, workshop 90, updates 80.
    const auto fitAt = [](double limit) { return toolbarFit(120, 28, 30, 80, limit, 150, 90); };
    const double full = toolbarNeed(kToolbarFits[0], 120, 28, 30, 80, 150, 90);
    EXPECT_EQ(full, 218 + 150 + 1 + 90 + 80 + 0 + 28 + 120 + 16 * 7);
    EXPECT_EQ(fitAt(full), kToolbarFits[0]);
    EXPECT_EQ(fitAt(full - 1), kToolbarFits[1]);
    EXPECT_EQ(fitAt(full - 188 - 62 - 1), kToolbarFits[3]);
    EXPECT_EQ(fitAt(10), ToolbarFit{});
    // Without a workshop neither the divider nor the chip counts.
    EXPECT_EQ(toolbarNeed(kToolbarFits[0], 0, 0, 30, 80, 150, 0), 218 + 150 + 0 + 16 * 2);
}

TEST(ScenarioFits, RowFits) {
    EXPECT_EQ(scenarioRowFit(true, true, 700), (ScenarioRowFit{true, false, true}));
    EXPECT_EQ(scenarioRowFit(true, true, 900), (ScenarioRowFit{false, false, true}));
    EXPECT_EQ(scenarioRowFit(true, true, 699), (ScenarioRowFit{true, true, true}));
    EXPECT_EQ(scenarioRowFit(true, true, 88 + 210 + 119), (ScenarioRowFit{true, true, false}));
    EXPECT_EQ(scenarioRowFit(false, false, 578), (ScenarioRowFit{false, false, false}));
    EXPECT_EQ(scenarioRowFit(false, false, 577).twoLines, true);
    EXPECT_EQ(ScenarioRowFit{}.toString(),
              "ScenarioRowFit(compactRun: false, twoLines: false, editor: false)");
}

// ---- words

namespace {

contracts::ControlScenarioSummary summary(const char* extra) {
    Json s = j(R"({"id": "s1", "name": "S", "savedAt": "2026-01-01T00:00:00Z"})");
    s.update(j(extra));
    return contracts::ControlScenarioSummary::fromJson(s);
}

contracts::ControlRunPayload runAt(const char* startedAt, const char* status = "done",
                                   const char* actor = R"({"kind": "user", "name": "Anna"})") {
    Json r = j(R"({"scenarioId": "s1", "trigger": "button"})");
    r["status"] = status;
    r["startedAt"] = startedAt;
    r["actor"] = j(actor);
    return contracts::ControlRunPayload::fromJson(r);
}

}  // namespace

TEST(ScenarioWords, Schedules) {
    const i18n::Translator tr;
    EXPECT_EQ(scheduleWords(tr, j(R"({"mode": "interval", "every": 15})")), "control.schedule.every");
    EXPECT_EQ(scheduleWords(tr, j(R"({"mode": "weekly", "times": ["09:00"]})")), "09:00");
    EXPECT_EQ(scheduleWords(tr, j(R"({"times": ["09:00"]})")), "");
}

TEST(ScenarioWords, AWeeklyScheduleNamesItsDaysInTheInterfaceLanguage) {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    const struct {
        const char* language;
        const char* schedule;
        const char* words;
    } cases[] = {
        {"en", R"({"mode": "weekly", "days": [1, 4], "times": ["06:00"]})", "Mon, Thu 06:00"},
        {"ru", R"({"mode": "weekly", "days": [1, 4], "times": ["06:00"]})", "Пн, Чт 06:00"},
        {"en", R"({"mode": "weekly", "days": [1, 3, 9, "2", 2.5], "times": ["09:00", "18:30"]})",
         "Mon, Wed 09:00, 18:30"},
        {"ru", R"({"mode": "weekly", "days": [1, 3, 9, "2", 2.5], "times": ["09:00", "18:30"]})",
         "Пн, Ср 09:00, 18:30"},
        {"en", R"({"mode": "weekly", "days": [2, 5, 6, 7], "times": []})", "Tue, Fri, Sat, Sun"},
        {"ru", R"({"mode": "weekly", "days": [2, 5, 6, 7], "times": []})", "Вт, Пт, Сб, Вс"},
    };
    for (const auto& c : cases) {
        const i18n::Translator tr(data, QString::fromLatin1(c.language));
        EXPECT_EQ(scheduleWords(tr, j(c.schedule)), QString::fromUtf8(c.words))
            << c.language << " " << c.schedule;
    }
}

TEST(ScenarioWords, LastRunsByCalendarDays) {
    const i18n::Translator tr;
    const QTimeZone berlin("Europe/Berlin");
    const auto at = [&](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), berlin);
    };
    // 23:59 local yesterday, seen at 00:01.
    EXPECT_EQ(lastRunWords(tr, runAt("2026-06-09T21:59:00Z"), at(2026, 6, 10, 0, 1)),
              "control.run.yesterday · Anna");
    EXPECT_EQ(lastRunWords(tr, runAt("2026-06-10T07:05:00Z"), at(2026, 6, 10, 12, 0)), "09:05 · Anna");
    // Two days back over the spring clock change (29 March 2026) are two days, not "yesterday".
    EXPECT_EQ(lastRunWords(tr, runAt("2026-03-28T23:30:00Z", "failed"), at(2026, 3, 31, 0, 10)),
              "control.run.daysAgo · control.run.failed · Anna");
    EXPECT_EQ(lastRunWords(tr, runAt("2026-03-29T22:30:00Z"), at(2026, 3, 31, 0, 10)),
              "control.run.yesterday · Anna");
    // A start in the future shows its time of day.
    EXPECT_EQ(lastRunWords(tr, runAt("2026-06-11T08:00:00Z", "running"), at(2026, 6, 10, 12, 0)),
              "10:00 · control.run.running · Anna");
    EXPECT_EQ(
        lastRunWords(tr, runAt("bad", "interrupted", R"({"kind": "scenario", "name": "вызов из Main"})"),
                     at(2026, 6, 10, 12, 0)),
        QString::fromUtf8("control.run.interrupted · из Main"));
    EXPECT_EQ(lastRunWords(tr, runAt("bad", "done", R"({"kind": "scenario", "name": "Main"})"),
                           at(2026, 6, 10, 12, 0)),
              "");
}

TEST(ScenarioWords, Subtitles) {
    const i18n::Translator tr;
    EXPECT_EQ(
        scenarioSubtitle(
            tr, summary(R"({"events": ["on_schedule"], "schedule": {"mode": "daily", "times": ["08:00"]}})")),
        "On Schedule · control.schedule.daily");
    EXPECT_EQ(scenarioSubtitle(tr, summary(R"({"events": ["on_button", "odd"], "connections": ["rcon"]})")),
              "On Button, odd");
    EXPECT_EQ(
        scenarioSubtitle(
            tr,
            summary(R"({"connections": ["rcon", "ws"], "inputs": [{"name": "a"}], "card": {"id": "c"}})")),
        "control.scenarios.fromCard · control.scenarios.inputs · RCONcontrol.scenarios.thenWebSocket");
}

TEST(ScenarioWords, RunRules) {
    const QSet<QString> console{"control_console"};
    const QSet<QString> run{"control_run"};
    const QSet<QString> features{"controlEventRun"};
    const auto message = summary(R"({"events": ["on_ws_message"]})");
    EXPECT_FALSE(canRunScenario(message, console));
    EXPECT_TRUE(canRunAsEvent(message, console, features));
    EXPECT_FALSE(canRunAsEvent(message, console, {}));
    const auto button =
        summary(R"({"events": ["on_button"], "button": {"label": "Go"}, "mine": {"run": true}})");
    EXPECT_TRUE(canRunScenario(button, {}));
    const auto refused = summary(R"({"button": {"label": "Go"}, "mine": {"run": false}})");
    EXPECT_FALSE(canRunScenario(refused, run));
    EXPECT_TRUE(canRunScenario(summary(R"({"button": {"label": "Go"}})"), run));
    EXPECT_FALSE(canRunScenario(summary(R"({"enabled": false, "button": {"label": "Go"}})"), run));
    EXPECT_TRUE(canRunScenario(summary(R"({"events": ["on_schedule"]})"), console));
    EXPECT_FALSE(canRunScenario(summary(R"({"events": ["on_schedule"]})"), run));
    EXPECT_EQ(controlEventTitle("ON_BUTTON"), "ON_BUTTON");
    EXPECT_EQ(controlEventTitle("on_voice"), "On Voice");
}

// ---- the scenarios state record

TEST(ControlScenariosStateRecord, CopiesLookupsAndRunKeys) {
    ControlScenariosState s;
    s.served = true;
    s.errors[QStringLiteral("c1")] = QStringLiteral("control_forbidden");
    const ControlScenariosState same = s.copyWith({});
    EXPECT_EQ(same.served, true);
    EXPECT_EQ(same.errors, s.errors);
    EXPECT_NE(same.revision, s.revision);  // every new record counts as a change
    const ControlScenariosState off = s.copyWith({.served = false});
    EXPECT_FALSE(off.served);
    EXPECT_EQ(off.errors, s.errors);
    // A channel never loaded and one whose load failed read the same empty list.
    EXPECT_TRUE(s.of(QStringLiteral("never")).empty());
    EXPECT_TRUE(s.of(QStringLiteral("c1")).empty());
    // Ids holding "|" look up exactly the joined text.
    contracts::ControlRunPayload run = runAt("2026-01-01T00:00:00Z");
    ControlScenariosState withRun =
        s.copyWith({.runs = std::map<QString, contracts::ControlRunPayload>{{"a|b|c", run}}});
    EXPECT_NE(withRun.runOf("a|b", "c"), nullptr);
    EXPECT_NE(withRun.runOf("a", "b|c"), nullptr);
    EXPECT_EQ(withRun.runOf("a", "b"), nullptr);
}
