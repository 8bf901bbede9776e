// The quick-button generator: fields, the graph it makes (golden JSON without and with fields), the answer
// channel's variable, and the command read back out of a graph.
#include "features/control/buttons/quick_button.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace talemo;
using namespace talemo::control;
using talemo::Json;

TEST(QuickButtonTable, Fields) {
    EXPECT_EQ(quickButtonFields(QStringLiteral("kick {player} {reason} {player}")),
              (QStringList{"player", "reason"}));
    EXPECT_TRUE(quickButtonFields(QStringLiteral("say {then} {done}")).isEmpty());
    EXPECT_TRUE(quickButtonFields(QStringLiteral("x {1abc} {") + QString(41, u'a') + u'}').isEmpty());
    EXPECT_EQ(quickButtonFields(QStringLiteral("ban {игрок}")), QStringList{"игрок"});
}

TEST(QuickButtonTable, AGraphWithoutFields) {
    const ScenarioGraph g =
        quickButtonGraph(std::nullopt, QString(), QStringLiteral(" restart "), QStringLiteral("Failed"),
                         QStringLiteral(" Restart "), {.confirm = true});
    const Json want = Json::parse(R"({
      "format_version": 1,
      "name": "Restart", "inputs": [], "outputs": [], "variables": [],
      "nodes": [
        {"id": "n1", "type": "on_button", "x": 40, "y": 60, "props": {"label": "Restart", "confirm": true}},
        {"id": "n2", "type": "rcon_command", "x": 340, "y": 60, "values": {"command": "restart"}},
        {"id": "n3", "type": "print", "x": 640, "y": 240, "values": {"text": "Failed"}}
      ],
      "wires": [
        {"from": {"node": "n1", "pin": "then"}, "to": {"node": "n2", "pin": "in"}},
        {"from": {"node": "n2", "pin": "failed"}, "to": {"node": "n3", "pin": "in"}}
      ]})");
    EXPECT_EQ(g.toJson()["nodes"], want["nodes"]);
    EXPECT_EQ(g.toJson()["wires"], want["wires"]);
    EXPECT_EQ(g.name, QStringLiteral("Restart"));
    EXPECT_EQ(firstRconCommand(g), QStringLiteral("restart"));
}

TEST(QuickButtonTable, AGraphWithTwoFieldsAndAnAnswerChannel) {
    const ScenarioGraph g = quickButtonGraph(
        QStringLiteral("ch1"), QStringLiteral("game log"), QStringLiteral("kick {player} {reason} {player}"),
        QStringLiteral("Failed"), QStringLiteral("Kick"), {.confirm = true, .presser = true});
    const Json j = g.toJson();
    ASSERT_EQ(j["nodes"].size(), 5u);
    EXPECT_EQ(j["nodes"][0]["props"], (Json{{"label", "Kick"}}));  // no confirm prop with fields
    EXPECT_EQ(j["nodes"][1]["type"], "format_text");
    EXPECT_EQ(j["nodes"][1]["values"]["format"], "kick {0} {1} {0}");
    EXPECT_EQ(j["nodes"][1]["props"]["args"], 2);
    EXPECT_EQ(j["nodes"][2]["x"], 640);
    EXPECT_EQ(j["nodes"][3]["type"], "post_to_channel");  // the channel wins over the presser
    EXPECT_EQ(j["nodes"][3]["props"]["channel"], (Json{{"var", "game_log"}}));
    EXPECT_EQ(j["nodes"][4]["y"], 400);
    ASSERT_EQ(g.variables.size(), 1u);
    EXPECT_EQ(g.variables[0].type, QStringLiteral("channel"));
    EXPECT_TRUE(g.variables[0].setting);
    ASSERT_EQ(g.inputs.size(), 2u);
    EXPECT_EQ(g.wires[0], (GraphWire{"n1", "player", "n2", "0"}));
    EXPECT_EQ(g.wires[1], (GraphWire{"n1", "reason", "n2", "1"}));
    EXPECT_EQ(firstRconCommand(g), QStringLiteral("kick {player} {reason} {player}"));
}

TEST(QuickButtonTable, ChannelVariables) {
    EXPECT_EQ(quickButtonChannelVariable(QStringLiteral("game log"), {}), QStringLiteral("game_log"));
    EXPECT_EQ(quickButtonChannelVariable(QStringLiteral("123"), {}), QStringLiteral("канал_123"));
    EXPECT_EQ(quickButtonChannelVariable(QString(), {}), QStringLiteral("канал"));
    EXPECT_EQ(quickButtonChannelVariable(QStringLiteral("done"), {}), QStringLiteral("канал_done"));
    EXPECT_EQ(quickButtonChannelVariable(QStringLiteral("player"), {"player", "player_2"}),
              QStringLiteral("player_3"));
    EXPECT_EQ(quickButtonChannelVariable(QString(50, u'x'), {}).size(), 36);
}

TEST(QuickButtonTable, ReadingACommandBack) {
    ScenarioGraph none;
    EXPECT_FALSE(firstRconCommand(none).has_value());
    ScenarioGraph blank =
        quickButtonGraph(std::nullopt, QString(), QStringLiteral("x"), QString(), QStringLiteral("b"));
    blank.nodes[1].values["command"] = "   ";
    EXPECT_FALSE(firstRconCommand(blank).has_value());
    ScenarioGraph other =
        quickButtonGraph(std::nullopt, QString(), QStringLiteral("say {a}"), QString(), QStringLiteral("b"));
    other.nodes[0].type = QStringLiteral("get_variable");
    EXPECT_EQ(firstRconCommand(other), QStringLiteral("say {0}"));
}

// With fields, a brace group that is not one of them would be filled or broken by the text formatter.
TEST(QuickButtonFields, AStrayGroupBesideFieldsIsNamed) {
    const struct {
        const char* command;
        std::optional<QString> stray;
    } cases[] = {
        {"say {0} {map}", QStringLiteral("{0}")},
        {"kick {player} {in}", QStringLiteral("{in}")},
        {"kick {player} {a b}", QStringLiteral("{a b}")},
        {"{in}", std::nullopt},
        {"say {0}", std::nullopt},
        {"kick {player} {player}", std::nullopt},
        {"kick {player} {", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control::quickButtonStrayGroup(QString::fromUtf8(c.command)), c.stray) << c.command;
}
