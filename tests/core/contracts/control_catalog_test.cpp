// The node catalog: lenient readers, look-ups and wiring compatibility.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include "core/contracts/control/control_catalog.gen.h"

#include "core/json/codec.h"
#include "dev_server.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

ControlCatalog catalogOf(const char* nodes, const char* commands = "{}", const char* validation = "{}") {
    return ControlCatalog::fromJson(parseJson(nodes), parseJson(commands), parseJson(validation));
}

}  // namespace

TEST(ControlCatalog, EmptyPartsGiveAnEmptyCatalog) {
    const ControlCatalog catalog = catalogOf("{}");
    EXPECT_TRUE(catalog.nodes.empty() && catalog.groups.empty() && catalog.games.empty() &&
                catalog.compatible.empty());
    EXPECT_EQ(catalog.maxBytes, 0);
    EXPECT_EQ(catalog.node(QStringLiteral("on_button")), nullptr);
    EXPECT_FALSE(catalog.fits(QStringLiteral("any"), QStringLiteral("any")));
    EXPECT_EQ(ControlCatalog::fromAnswer(parseJson(R"({"nodes": null})")).nodes.size(), 0u);
    EXPECT_THROW(ControlCatalog::fromAnswer(parseJson(R"({"nodes": []})")), TypeFailure);
}

TEST(ControlCatalog, CompatibilityAndLookups) {
    const ControlCatalog catalog = catalogOf(
        R"({"compatible": {"number": ["string", "number"], "string": null, "bool": ["any", 1]},
            "groups": [{"id": "flow", "title": "Flow"}, 5, {"id": 7}],
            "nodes": [{"type": "a", "title": "First"}, 3, "x", {"type": "a", "title": "Second"},
                      {"type": "b", "props": [{"name": "op", "default": "+"}, {"name": "op", "default": "-"}, 1]}]})",
        "{}", R"({"limits": {"bytes": 65536.9}})");
    EXPECT_TRUE(catalog.fits(QStringLiteral("number"), QStringLiteral("string")));
    EXPECT_TRUE(catalog.fits(QStringLiteral("number"), QStringLiteral("number")));
    EXPECT_FALSE(catalog.fits(QStringLiteral("number"), QStringLiteral("any")));
    EXPECT_FALSE(catalog.fits(QStringLiteral("string"), QStringLiteral("string")));
    EXPECT_TRUE(catalog.compatible.find(QStringLiteral("string"))->empty());
    EXPECT_TRUE(catalog.fits(QStringLiteral("bool"), QStringLiteral("1")));
    EXPECT_EQ(catalog.compatible.keyAt(0), u"number");

    ASSERT_EQ(catalog.groups.size(), 2u);
    EXPECT_EQ(catalog.groups[1].id, u"7");
    EXPECT_EQ(catalog.groups[1].title, u"");
    EXPECT_EQ(catalog.nodes.size(), 3u);
    EXPECT_EQ(catalog.node(QStringLiteral("a"))->title, u"Second");
    EXPECT_EQ(catalog.maxBytes, 65536);

    const CatalogNode& b = *catalog.node(QStringLiteral("b"));
    EXPECT_EQ(b.props.size(), 2u);
    EXPECT_EQ(b.prop(QStringLiteral("op"))->defaultValue.json(), "+");
    EXPECT_EQ(b.prop(QStringLiteral("nope")), nullptr);
    EXPECT_EQ(b.props[0].kind, u"string");
}

TEST(ControlCatalog, NodePropsPinsAndGames) {
    const ControlCatalog catalog = catalogOf(
        R"({"nodes": [{}, {"type": "t", "run": "true", "effect": true, "hints": [2, null, "h"],
                       "inputs": [{"name": "in", "required": true, "type": null}, "x", {"title": "T", "hint": "h"}],
                       "outputs": [{"name": "out", "title": null}],
                       "props": [{"name": "n", "max": 3, "options": ["a", 1], "inline": 1, "kind": null}]}]})",
        R"({"games": [{"id": "dayz"}, {"id": "rust", "protocol": "source", "logout": false,
                      "commands": [{"command": "kick", "dangerous": true}, 4]}], "other": 1})");
    const CatalogNode& empty = catalog.nodes[0];
    EXPECT_TRUE(empty.type.isEmpty() && empty.title.isEmpty() && empty.group.isEmpty() &&
                empty.icon.isEmpty());
    EXPECT_FALSE(empty.event || empty.requires_ || empty.dynamic);
    EXPECT_FALSE(empty.run || empty.effect || empty.compact || empty.knot);
    EXPECT_TRUE(empty.inputs.empty() && empty.outputs.empty() && empty.props.empty() && empty.hints.empty());

    const CatalogNode& node = catalog.nodes[1];
    EXPECT_FALSE(node.run);
    EXPECT_TRUE(node.effect);
    ASSERT_EQ(node.hints.size(), 3u);
    EXPECT_EQ(node.hints[0], u"2");
    EXPECT_EQ(node.hints[1], u"null");
    ASSERT_EQ(node.inputs.size(), 2u);
    EXPECT_EQ(node.inputs[0].title, u"in");
    EXPECT_EQ(node.inputs[0].type, u"any");
    EXPECT_TRUE(node.inputs[0].required);
    EXPECT_EQ(node.inputs[1].title, u"T");
    EXPECT_EQ(node.inputs[1].name, u"");
    EXPECT_EQ(node.outputs[0].title, u"out");
    const CatalogProp& prop = node.props[0];
    EXPECT_EQ(prop.kind, u"string");
    EXPECT_EQ(prop.max, 3.0);
    EXPECT_FALSE(prop.inline_);
    EXPECT_EQ(prop.options[1], u"1");

    ASSERT_EQ(catalog.games.size(), 2u);
    EXPECT_EQ(catalog.games[0].protocol, u"battleye");
    EXPECT_FALSE(catalog.games[0].logout.has_value());
    EXPECT_EQ(catalog.games[1].logout, false);
    ASSERT_EQ(catalog.games[1].commands.size(), 1u);
    EXPECT_TRUE(catalog.games[1].commands[0].dangerous);
}

TEST(ControlCatalog, WrongKindsEndTheWholeRead) {
    for (const char* nodes :
         {R"({"nodes": [{"title": 3}]})", R"({"nodes": [{"props": {}}]})", R"({"nodes": {}})",
          R"({"compatible": []})", R"({"compatible": {"a": "b"}})", R"({"groups": "x"})",
          R"({"nodes": [{"hints": "h"}]})", R"({"nodes": [{"inputs": [{"name": 1}]}]})",
          R"({"nodes": [{"outputs": [{"hint": []}]}]})", R"({"nodes": [{"props": [{"max": "3"}]}]})",
          R"({"nodes": [{"event": 1}]})"}) {
        EXPECT_THROW(catalogOf(nodes), TypeFailure) << nodes;
    }
    EXPECT_THROW(catalogOf("{}", R"({"games": [{"logout": "yes"}]})"), TypeFailure);
    EXPECT_THROW(catalogOf("{}", R"({"games": [{"commands": [{"args": 1}]}]})"), TypeFailure);
    EXPECT_THROW(catalogOf("{}", "{}", R"({"limits": {"bytes": "1"}})"), TypeFailure);
    EXPECT_THROW(catalogOf("{}", "{}", R"({"limits": 5})"), TypeFailure);
}

TEST(ControlCatalog, DevelopmentBackendSampleReads) {
    QFile file(talemo::test::sourceDir() + QStringLiteral("/devserver/fixtures/catalog.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ControlCatalog catalog = ControlCatalog::fromAnswer(parseJson(file.readAll().toStdString()));
    EXPECT_GT(catalog.nodes.size(), 5u);
    EXPECT_EQ(catalog.maxBytes, 262144);
    EXPECT_TRUE(catalog.fits(QStringLiteral("number"), QStringLiteral("string")));
    ASSERT_NE(catalog.node(QStringLiteral("math")), nullptr);
    EXPECT_EQ(catalog.node(QStringLiteral("math"))->prop(QStringLiteral("op"))->defaultValue.json(), "+");
    EXPECT_EQ(catalog.games.size(), 3u);
}

TEST(ControlCatalog, GameOfAConnection) {
    const ControlCatalog catalog = catalogOf("{}", R"({"games": [
        {"id": "plain", "protocol": "battleye"}, {"id": "out", "logout": true}, {"id": "kept", "logout": false},
        {"id": "src", "protocol": "source", "logout": true}, {"id": "src2", "protocol": "source"}]})");
    const auto connection = [](const char* json) {
        return ControlConnectionPayload::fromJson(parseJson(json));
    };
    struct Case {
        const char* connection;
        const char* game;
    };
    for (const Case& c :
         {Case{R"({"kind": "rcon"})", "plain"},
          Case{R"({"kind": "rcon", "config": {"logout": true}})", "out"},
          Case{R"({"kind": "rcon", "config": {"logout": "true"}})", "plain"},
          Case{R"({"kind": "rcon", "config": {"protocol": "source", "logout": false}})", "src"},
          Case{R"({"kind": "rcon", "config": {"protocol": "minecraft"}})", nullptr},
          Case{R"({"kind": "ws"})", nullptr}}) {
        const ControlConnectionPayload payload = connection(c.connection);
        const CatalogGame* game = catalog.gameOf(&payload);
        if (c.game == nullptr) {
            EXPECT_EQ(game, nullptr) << c.connection;
        } else {
            ASSERT_NE(game, nullptr) << c.connection;
            EXPECT_EQ(game->id, QString::fromUtf8(c.game)) << c.connection;
        }
    }
    EXPECT_EQ(catalog.gameOf(nullptr), nullptr);
    EXPECT_EQ(catalogOf("{}").gameOf(nullptr), nullptr);
}
