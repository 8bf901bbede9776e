// Tables of the console's scenario buttons: their order, the row's gates, tooltips, elapsed time, the road a
// press takes, and the run form's starting values, dirty snapshot and submitted values.
#include "features/control/buttons/button_rules.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/json/instant.h"
#include "features/control/pins/control_pins.h"

using namespace talemo;
using namespace talemo::control;
using contracts::ControlScenarioInput;
using contracts::ControlScenarioSummary;
using talemo::Json;

namespace {

ControlScenarioSummary scenario(const char* id, Json extra = Json::object()) {
    Json s{{"id", id}, {"name", id}, {"savedAt", "2026-01-01T00:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
    return ControlScenarioSummary::fromJson(s);
}

ControlScenarioInput input(const char* name, const char* type, Json extra = Json::object()) {
    Json i{{"name", name}, {"type", type}};
    for (auto it = extra.begin(); it != extra.end(); ++it) i[it.key()] = it.value();
    return ControlScenarioInput::fromJson(i);
}

contracts::ControlPayload controlAt(const char* level, Json connections = Json::array()) {
    return contracts::ControlPayload::fromJson(
        Json{{"channelId", "c"}, {"serverId", "s"}, {"level", level}, {"connections", connections}});
}

i18n::Translator tr() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

QStringList ids(const std::vector<ControlScenarioSummary>& list) {
    QStringList out;
    for (const auto& s : list) out << s.id;
    return out;
}

}  // namespace

TEST(ButtonRulesTable, ButtonsWithAnOrderComeFirstThenTheRestInListOrder) {
    const std::vector<ControlScenarioSummary> list{
        scenario("A", {{"button", {{"label", "A"}, {"order", 2}}}}),
        scenario("B", {{"button", {{"label", "B"}}}}),
        scenario("C", {{"button", {{"label", "C"}, {"order", 1}}}}),
        scenario("D", {{"button", {{"label", "D"}, {"order", 2}}}}),
        scenario("E"),
    };
    EXPECT_EQ(ids(buttonsInOrder(list)), (QStringList{"C", "A", "D", "B"}));
}

TEST(ButtonRulesTable, TheRowOffersOnlyPressableEnabledButtons) {
    const std::vector<ControlScenarioSummary> list{
        scenario("off", {{"enabled", false}, {"button", {{"label", "x"}}}}),
        scenario("mineNo", {{"button", {{"label", "x"}}}, {"mine", {{"run", false}}}}),
        scenario("mineYes", {{"button", {{"label", "x"}}}, {"mine", {{"run", true}}}}),
        scenario("plain", {{"button", {{"label", "x"}}}}),
    };
    EXPECT_EQ(ids(rowButtons(list, controlAt("buttons"))), (QStringList{"mineYes", "plain"}));
    EXPECT_EQ(ids(rowButtons(list, controlAt("view"))), (QStringList{"mineYes"}));
}

TEST(ButtonRulesTable, RowGates) {
    const Json rcon = Json::array({{{"kind", "rcon"}}});
    struct Row {
        const char* level;
        Json connections;
        QSet<QString> features;
        bool phone;
        bool pinsLoaded;
        RowGates want;
    };
    const std::vector<Row> rows{
        {"edit", Json::array(), {}, false, true, {true, true, false, false, true, true}},
        {"edit", Json::array(), {}, true, true, {true, false, false, false, true, false}},
        {"edit",
         rcon,
         {"controlButtonOrder", "controlRunStop"},
         true,
         false,
         {true, true, true, true, true, false}},
        {"console", rcon, {"controlButtonOrder"}, false, false, {false, false, false, false, true, false}},
        {"buttons", rcon, {"controlRunStop"}, false, true, {false, false, false, true, false, true}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(rowGates(controlAt(r.level, r.connections), r.features, r.phone, r.pinsLoaded), r.want)
            << r.level << " phone " << r.phone;
    }
}

TEST(ButtonRulesTable, Tooltips) {
    const auto t = tr();
    std::map<QString, std::optional<QString>> commands;
    const auto both = scenario("s", {{"connections", {"ws", "rcon"}},
                                     {"button", {{"label", "x"}, {"confirm", true}}},
                                     {"inputs", {{{"name", "a"}}, {{"name", "b"}}}}});
    EXPECT_EQ(*buttonTipOf(t, both, false, commands),
              QStringLiteral("WebSocket · RCON · ") + t.t("control.buttons.tip.confirm") +
                  QStringLiteral(" · ") +
                  t.t("control.buttons.tip.fields", {{QStringLiteral("count"), QStringLiteral("2")}}));
    commands[commandKey(both)] = QStringLiteral("kick {player}");
    EXPECT_TRUE(
        buttonTipOf(t, both, false, commands)
            ->startsWith(QStringLiteral("WebSocket · ") +
                         t.t("control.buttons.tip.rcon", {{QStringLiteral("command"), "kick {player}"}})));
    EXPECT_FALSE(
        buttonTipOf(t, scenario("bare", {{"button", {{"label", "x"}}}}), false, commands).has_value());
    const auto running = scenario("r", {{"connections", {"rcon"}},
                                        {"lastRun",
                                         {{"scenarioId", "r"},
                                          {"trigger", "button"},
                                          {"actor", {{"kind", "user"}}},
                                          {"status", "running"},
                                          {"startedAt", "2026-01-01T00:00:00Z"}}}});
    EXPECT_EQ(*buttonTipOf(t, running, true, commands), t.t("control.buttons.tip.stop"));
    EXPECT_EQ(*buttonTipOf(t, running, false, commands), QStringLiteral("RCON"));
}

TEST(ButtonRulesTable, PinTooltipsNameTheControlAndTheFailure) {
    const auto t = tr();
    PinTile tile;
    tile.pin = contracts::ControlPinPayload::fromJson(
        Json{{"scenarioId", "k"}, {"channelId", "c"}, {"serverId", "s"}, {"controlName", "Press"}});
    tile.server.name = QStringLiteral("Line");
    tile.summary = scenario("k", {{"button", {{"label", "Kick"}}},
                                  {"connections", {"rcon"}},
                                  {"lastRun",
                                   {{"scenarioId", "k"},
                                    {"trigger", "button"},
                                    {"actor", {{"kind", "user"}}},
                                    {"status", "failed"},
                                    {"startedAt", "2026-01-01T00:00:00Z"}}}});
    EXPECT_EQ(pinTipOf(t, tile, true), QStringLiteral("Kick · Press · Line\nRCON\n") +
                                           t.t("control.pins.failed", {{QStringLiteral("why"), QString()}}));
}

TEST(ButtonRulesTable, CommandsAreCutOnACharacterBoundary) {
    const QString sixty(60, u'a');
    EXPECT_EQ(cutCommand(sixty), sixty);
    EXPECT_EQ(cutCommand(sixty + u'b'), QString(59, u'a') + QStringLiteral("…"));
    // A character outside the basic plane across the cut stays whole (or goes whole).
    const QString emoji = QString(58, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
    const QString cut = cutCommand(emoji);
    EXPECT_EQ(cut, QString(58, u'a') + QStringLiteral("…"));
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
}

TEST(ButtonRulesTable, ElapsedTime) {
    const std::int64_t start =
        json::Instant::tryParse(QStringLiteral("2026-01-01T10:00:00Z"))->millisecondsSinceEpoch();
    const QString at = QStringLiteral("2026-01-01T10:00:00Z");
    EXPECT_EQ(elapsedText(at, start + 7'000), QStringLiteral("0:07"));
    EXPECT_EQ(elapsedText(at, start + 3'599'000), QStringLiteral("59:59"));
    EXPECT_EQ(elapsedText(at, start + 3'600'000), QStringLiteral("60:00"));
    EXPECT_EQ(elapsedText(at, start - 5'000), QStringLiteral("0:00"));
    EXPECT_EQ(elapsedText(at, start + 999'999'000), QStringLiteral("5999:59"));
    EXPECT_EQ(elapsedText(QStringLiteral("soon"), start), QStringLiteral("0:00"));
}

TEST(ButtonRulesTable, TheOutputOpensTheEditorWhereTheRunStopped) {
    const auto line = [](const char* node, const char* level) {
        Json j{{"at", "2026-01-01T10:00:00Z"}, {"text", "step"}};
        if (node) j["node"] = node;
        if (level) j["level"] = level;
        return j;
    };
    struct Case {
        const char* name;
        const char* status;
        Json trace;  // null: no trace
        std::optional<QString> node;
    };
    const std::vector<Case> cases{
        {"the latest error line with a node", "failed",
         Json::array({line("n1", "ok"), line("n3", "error"), line("n4", "ok"), line(nullptr, "error")}),
         QStringLiteral("n3")},
        {"without an error line, the latest line with a node", "failed",
         Json::array({line("n1", "ok"), line("n2", nullptr), line(nullptr, "error")}), QStringLiteral("n2")},
        {"no line names a node", "failed", Json::array({line(nullptr, "error")}), std::nullopt},
        {"no trace", "failed", Json(), std::nullopt},
        {"a stopped run", "stopped", Json::array({line("n2", "error")}), QStringLiteral("n2")},
        {"a run that ended well opens on no node", "done", Json::array({line("n2", "error")}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json run{{"scenarioId", "s"},
                 {"trigger", "button"},
                 {"actor", {{"kind", "user"}, {"name", "A"}}},
                 {"status", c.status},
                 {"startedAt", "2026-01-01T10:00:00Z"}};
        if (!c.trace.is_null()) run["trace"] = c.trace;
        EXPECT_EQ(outputFocusNode(contracts::ControlRunPayload::fromJson(run)), c.node);
    }
}

TEST(ButtonRulesTable, WhenARunStarted) {
    const QDateTime at = QDateTime::fromString(QStringLiteral("2025-03-07T11:05:09Z"), Qt::ISODate);
    EXPECT_EQ(runSummaryWhen(QStringLiteral("2025-03-07T11:05:09Z")),
              at.toLocalTime().toString(QStringLiteral("dd.MM HH:mm:ss")));
    EXPECT_EQ(runSummaryWhen(QStringLiteral("2025-03-07T11:05:09.250Z")),
              at.toLocalTime().toString(QStringLiteral("dd.MM HH:mm:ss")));
    EXPECT_EQ(runSummaryWhen(QStringLiteral("yesterday")), QStringLiteral("yesterday"));
}

TEST(ButtonRulesTable, PinLetters) {
    EXPECT_EQ(pinLetters(QStringLiteral("  ")), QStringLiteral("?"));
    EXPECT_EQ(pinLetters(QStringLiteral("kick")), QStringLiteral("Ki"));
    EXPECT_EQ(pinLetters(QStringLiteral("restart server")), QStringLiteral("RS"));
    EXPECT_EQ(pinLetters(QStringLiteral("say !now")), QStringLiteral("S"));
    EXPECT_EQ(pinLetters(QStringLiteral("!go")), QStringLiteral("!"));
    EXPECT_EQ(pinLetters(QStringLiteral("deploy")), QStringLiteral("De"));
    EXPECT_EQ(pinLetters(QStringLiteral("x")), QStringLiteral("X"));
    EXPECT_EQ(pinLetters(QStringLiteral("\t ")), QStringLiteral("?"));
    EXPECT_EQ(pinLetters(QString::fromUtf8("\xF0\x9F\x9A\x80 go")), QString::fromUtf8("\xF0\x9F\x9A\x80"));
    EXPECT_EQ(pinLetters(QString::fromUtf8("go \xF0\x9F\x9A\x80")), QStringLiteral("G"));
    // A family joined by zero-width joiners is one character.
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    EXPECT_EQ(pinLetters(family + QStringLiteral(" home")), family);
    // A letter outside the basic plane is a letter, not a sign.
    EXPECT_EQ(pinLetters(QString::fromUtf8("\xF0\x9D\x90\x80"
                                           "bc")),
              QString::fromUtf8("\xF0\x9D\x90\x80"
                                "b"));
}

TEST(ButtonRulesTable, PullThresholds) {
    EXPECT_EQ(pullThreshold(true), 6);
    EXPECT_EQ(pullThreshold(false), 18);
    EXPECT_EQ(pullThreshold(false, 3.0), 6);
    EXPECT_EQ(pullThreshold(false, 12.0), 12);
}

TEST(ButtonRulesTable, TheRoadOfAPress) {
    EXPECT_EQ(runRoadOf(scenario("a", {{"button", {{"label", "x"}}}})), RunRoad::direct);
    EXPECT_EQ(runRoadOf(scenario("a", {{"button", {{"label", "x"}, {"confirm", true}}}})), RunRoad::confirm);
    EXPECT_EQ(runRoadOf(scenario(
                  "a", {{"button", {{"label", "x"}, {"confirm", true}}}, {"inputs", {{{"name", "p"}}}}})),
              RunRoad::form);
    const auto ws = scenario("a", {{"events", {"on_ws_message"}}});
    EXPECT_EQ(runRoadOf(ws), RunRoad::eventTest);
    EXPECT_EQ(eventTestName(ws), QStringLiteral("On WS Message"));
    EXPECT_EQ(eventTestName(scenario("a", {{"events", {"on_server_message"}}})),
              QStringLiteral("On Server Message"));
    EXPECT_EQ(runRoadOf(scenario("a", {{"events", {"on_ws_message", "on_schedule"}}})), RunRoad::direct);
    EXPECT_EQ(runRoadOf(scenario("a", {{"events", {"on_ws_message"}}, {"hasCall", true}})), RunRoad::direct);
}

TEST(RunFormTable, StartingValues) {
    const std::vector<ControlScenarioInput> inputs{
        input("n", "number", {{"default", 3.0}}),
        input("r", "number", {{"default", 2.5}}),
        input("l", "json", {{"default", {1}}}),
        input("b", "boolean", {{"default", true}}),
        input("c", "string", {{"choices", {"x", "y"}}, {"default", "z"}}),
        input("p", "string", {{"default", "keep"}}),
    };
    const RunFormStart start = runFormStart(inputs, {{"p", "from row"}});
    ASSERT_EQ(start.texts.size(), 4u);
    EXPECT_EQ(start.texts[0].second, QStringLiteral("3"));
    EXPECT_EQ(start.texts[1].second, QStringLiteral("2.5"));
    EXPECT_EQ(start.texts[2].second, QStringLiteral("[1]"));
    EXPECT_EQ(start.texts[3].second, QStringLiteral("from row"));
    EXPECT_EQ(start.bools[0], (std::pair<QString, bool>{"b", true}));
    EXPECT_EQ(start.picked[0].second, QStringLiteral("x"));
}

TEST(RunFormTable, TheDirtySnapshotComesBackWithTheValues) {
    RunFormStart values = runFormStart({input("a", "string"), input("b", "boolean")}, {});
    const QString opened = runFormSnapshot(values);
    values.texts[0].second = QStringLiteral("typed");
    EXPECT_NE(runFormSnapshot(values), opened);
    values.texts[0].second.clear();
    EXPECT_EQ(runFormSnapshot(values), opened);
}

TEST(RunFormTable, SubmittedValues) {
    struct Row {
        const char* type;
        QString text;
        Json want;
        const char* error;
    };
    const std::vector<Row> rows{
        {"number", "1,5", 1.5, ""},
        {"number", "7", 7, ""},
        {"number", "", nullptr, ""},
        {"number", "1.2.3", nullptr, "control.run.badNumber"},
        {"number", "-", nullptr, "control.run.badNumber"},
        // A thousands group is not read as a decimal comma.
        {"number", "1,000", nullptr, "control.run.badNumber"},
        {"number", "1,000.5", nullptr, "control.run.badNumber"},
        {"json", "  ", nullptr, ""},
        {"json", "[1, 2]", Json::array({1, 2}), ""},
        {"json", "{", nullptr, "control.run.badJson"},
        // Deeper than the nesting limit: refused like any received JSON.
        {"array", QString(300, u'[') + QString(300, u']'), nullptr, "control.run.badJson"},
        {"string", "  spaced  ", "  spaced  ", ""},
    };
    for (const Row& r : rows) {
        const std::vector<ControlScenarioInput> inputs{input("v", r.type)};
        RunFormStart values = runFormStart(inputs, {});
        values.texts[0].second = r.text;
        const RunFormResult got = runFormValues(inputs, values);
        EXPECT_EQ(got.errorKey, QString::fromLatin1(r.error)) << r.type << " " << r.text.toStdString();
        if (got.ok()) {
            EXPECT_EQ(got.values["v"], r.want) << r.text.toStdString();
        } else {
            EXPECT_EQ(got.errorName, QStringLiteral("v"));
        }
    }
    const std::vector<ControlScenarioInput> choice{input("n", "number", {{"choices", {"10", "ten"}}})};
    RunFormStart picked = runFormStart(choice, {});
    EXPECT_EQ(runFormValues(choice, picked).values["n"], 10);
    picked.picked[0].second = QStringLiteral("ten");
    EXPECT_EQ(runFormValues(choice, picked).values["n"], "ten");
}
