// Controls, their connections, feed lines, run notes, journal rows, rights and access levels.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_connections.h"
#include "core/contracts/control/control_rights.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

ControlPayload control(const char* extra = "") {
    return ControlPayload::fromJson(
        parseJson(std::string(R"({"channelId": "c", "serverId": "s")") + extra + "}"));
}

}  // namespace

TEST(ControlPayload, ReadsDefaultsAndWritesAllKeys) {
    const ControlPayload bare = control();
    EXPECT_FALSE(bare.host.has_value());
    EXPECT_TRUE(bare.egressIps.empty());
    EXPECT_EQ(bare.level, QStringLiteral("none"));
    EXPECT_FALSE(bare.rights.has_value());
    EXPECT_TRUE(bare.connections.empty());
    EXPECT_FALSE(bare.access || bare.rightsRows || bare.hold || bare.quickCommands || bare.machines);
    EXPECT_TRUE(bare.enabled);
    EXPECT_EQ(bare.toJson().dump(),
              R"({"channelId":"c","serverId":"s","host":null,"egressIps":[],"level":"none","rights":null,)"
              R"("connections":[],"access":null,"rightsRows":null,"enabled":true,"hold":null,)"
              R"("quickCommands":null,"cardCount":0,"machines":null})");
    EXPECT_EQ(control(R"(, "enabled": null, "level": null)"), bare);

    const ControlPayload rows = control(R"(, "rightsRows": [])");
    ASSERT_TRUE(rows.rightsRows.has_value());
    EXPECT_TRUE(rows.rightsRows->empty());
    EXPECT_NE(rows, bare);
    EXPECT_EQ(rows.toJson().at("rightsRows"), Json::array());

    const ControlHold hold = ControlHold::fromJson(parseJson(R"({"at": "2024-01-01", "reason": "abuse"})"));
    EXPECT_EQ(hold.toString(), QStringLiteral("ControlHold(at: 2024-01-01, reason: abuse)"));
}

TEST(ControlPayload, BadValuesFailTheWholeRead) {
    const char* bad[] = {
        R"({"serverId": "s"})",
        R"({"channelId": 1, "serverId": "s"})",
        R"({"channelId": "c", "serverId": "s", "egressIps": ["1.2.3.4", 5]})",
        R"({"channelId": "c", "serverId": "s", "rights": [null]})",
        R"({"channelId": "c", "serverId": "s", "enabled": "yes"})",
        R"({"channelId": "c", "serverId": "s", "hold": {"reason": "r"}})",
        R"({"channelId": "c", "serverId": "s", "hold": "now"})",
        R"({"channelId": "c", "serverId": "s", "access": [{"roleId": "r"}]})",
        R"({"channelId": "c", "serverId": "s", "rightsRows": [{"targetType": "role", "targetId": "r", "permissionKey": "k"}]})",
        R"({"channelId": "c", "serverId": "s", "quickCommands": [{"label": "l"}]})",
        R"({"channelId": "c", "serverId": "s", "machines": [{"id": "m"}]})",
        R"({"channelId": "c", "serverId": "s", "connections": [{"kind": "rcon", "port": "25575"}]})",
        R"({"channelId": "c", "serverId": "s", "connections": [{"kind": "rcon", "commands": [{"description": "d"}]}]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ControlPayload::fromJson(parseJson(text)), TypeFailure);
    }
}

TEST(ControlPayload, CopiesTellClearedFromKept) {
    const ControlPayload held = control(R"(, "host": "h", "hold": {"at": "t"}, "quickCommands": [])");
    const ControlPayload copy = held.copyWith({.hold = talemo::clear});
    EXPECT_EQ(copy.host, QStringLiteral("h"));
    EXPECT_FALSE(copy.hold.has_value());
    ASSERT_TRUE(copy.quickCommands.has_value());
    const auto commands = talemo::json::List<ControlQuickCommand>{{.label = "Save", .command = "save"}};
    EXPECT_EQ(held.copyWith({.quickCommands = commands}).quickCommands->front().command,
              QStringLiteral("save"));
    EXPECT_EQ(commands.front().toJson().dump(), R"({"label":"Save","command":"save"})");
}

TEST(ControlConnectionPayload, ReadsDefaultsAndNumbers) {
    const auto bare = ControlConnectionPayload::fromJson(parseJson(R"({"kind": "rcon"})"));
    EXPECT_FALSE(bare.host || bare.port || bare.lastError || bare.lastOkAt || bare.updatedAt);
    EXPECT_TRUE(bare.config.empty());
    EXPECT_FALSE(bare.hasSecret);
    EXPECT_EQ(bare.secretVersion, 0);
    EXPECT_EQ(bare.state, QStringLiteral("off"));
    EXPECT_TRUE(bare.commands.empty());
    EXPECT_EQ(bare.toJson().dump(),
              R"({"kind":"rcon","host":null,"port":null,"config":{},"hasSecret":false,"secretVersion":0,)"
              R"("state":"off","lastError":null,"lastOkAt":null,"updatedAt":null,"commands":[]})");

    EXPECT_EQ(ControlConnectionPayload::fromJson(parseJson(R"({"kind": "rcon", "port": 25575.0})")).port,
              25575);
    for (const char* text :
         {R"({"kind": "rcon", "port": "25575"})", R"({"kind": "rcon", "secretVersion": "1"})",
          R"({"kind": "rcon", "config": []})", R"({"port": 1})", R"({"kind": 1})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ControlConnectionPayload::fromJson(parseJson(text)), TypeFailure);
    }
    const auto command = ControlServerCommand::fromJson(parseJson(R"({"name": "kick"})"));
    EXPECT_EQ(command.toString(), QStringLiteral("ControlServerCommand(name: kick, description: )"));

    // The settings compare by content, whatever their key order.
    EXPECT_EQ(
        ControlConnectionPayload::fromJson(parseJson(R"({"kind": "ws", "config": {"a": 1, "b": [true]}})")),
        ControlConnectionPayload::fromJson(
            parseJson(R"({"kind": "ws", "config": {"b": [true], "a": 1.0}})")));
}

TEST(ControlConnectionPayload, ReadsSettingsByKind) {
    struct Case {
        const char* config;
        const char* protocol;
        const char* game;
        bool tls;
        const char* path;
        std::int64_t timeout;
        QStringList headers;
    };
    const Case cases[] = {
        {"{}", "battleye", "arma", true, "", 10, {}},
        {R"({"protocol": "source"})", "source", "source", true, "", 10, {}},
        {R"({"protocol": "rcon", "logout": true})", "battleye", "reforger", true, "", 10, {}},
        {R"({"protocol": "battleye", "logout": "true"})", "battleye", "arma", true, "", 10, {}},
        {R"({"protocol": 1, "logout": 1})", "battleye", "arma", true, "", 10, {}},
        {R"({"tls": false, "path": "/ws", "timeoutSec": 12.9})", "battleye", "arma", false, "/ws", 12, {}},
        {R"({"tls": "no", "path": 5, "timeoutSec": "5"})", "battleye", "arma", true, "", 10, {}},
        {R"({"tls": null, "headers": ["X-Key", 7, null]})",
         "battleye",
         "arma",
         true,
         "",
         10,
         {QStringLiteral("X-Key"), QStringLiteral("7"), QStringLiteral("null")}},
        {R"({"headers": "X-Key"})", "battleye", "arma", true, "", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        const auto connection = ControlConnectionPayload::fromJson(
            parseJson(std::string(R"({"kind": "rcon", "config": )") + c.config + "}"));
        EXPECT_EQ(connection.rconProtocol(), QString::fromUtf8(c.protocol));
        EXPECT_EQ(connection.rconGame(), QString::fromUtf8(c.game));
        EXPECT_EQ(connection.usesTls(), c.tls);
        EXPECT_EQ(connection.wsPath(), QString::fromUtf8(c.path));
        EXPECT_EQ(connection.timeoutSec(), c.timeout);
        EXPECT_EQ(connection.headerNames(), c.headers);
    }
}

TEST(ControlConnectionState, TellsMissingCommandsFromEmpty) {
    const auto missing = ControlConnectionState::fromJson(parseJson(R"({"kind": "ws", "state": "down"})"));
    EXPECT_FALSE(missing.commands.has_value());
    EXPECT_TRUE(missing.toJson().at("commands").is_null());
    const auto empty =
        ControlConnectionState::fromJson(parseJson(R"({"kind": "ws", "state": "down", "commands": []})"));
    ASSERT_TRUE(empty.commands.has_value());
    EXPECT_TRUE(empty.commands->empty());
    EXPECT_NE(missing, empty);
    EXPECT_THROW(ControlConnectionState::fromJson(parseJson(R"({"kind": "ws"})")), TypeFailure);
}

TEST(ControlConnections, OrderAndWorstState) {
    const ControlPayload c = control(
        R"(, "connections": [{"kind": "http"}, {"kind": "x"}, {"kind": "rcon"}, {"kind": "y"}, {"kind": "ws"}])");
    QStringList kinds;
    for (const auto& connection : orderedConnections(c)) kinds << connection.kind;
    EXPECT_EQ(kinds, (QStringList{"rcon", "ws", "http", "x", "y"}));
    EXPECT_EQ(c.connections.front().kind, QStringLiteral("http"));

    struct Case {
        QStringList states;
        const char* worst;
    };
    const Case cases[] = {
        {{}, "off"},
        {{"connected", "down"}, "down"},
        {{"connected", "connecting"}, "connecting"},
        {{"connected", "connected"}, "connected"},
        {{"connected", "off"}, "connecting"},
        {{"off", "off"}, "off"},
        {{"off", "connecting", "down"}, "down"},
        {{"paused"}, "off"},
        {{"down"}, "down"},            // no connections, one offline machine
        {{"connected"}, "connected"},  // no connections, one online machine
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.states.join(u',').toStdString());
        EXPECT_EQ(controlWorstState(k.states), QString::fromUtf8(k.worst));
    }
}

TEST(ControlRights, LevelPresetsAndExplicitRights) {
    const ControlPayload console = control(R"(, "level": "console")");
    EXPECT_TRUE(console.can(u"control_console"));
    EXPECT_TRUE(console.can(u"control_run"));
    EXPECT_FALSE(console.can(u"control_edit"));
    EXPECT_TRUE(console.readsScenarios());

    const ControlPayload edit = control(R"(, "level": "edit")");
    EXPECT_EQ(edit.myRights(),
              (QSet<QString>{"control_view", "control_feed", "control_run", "control_console",
                             "control_create", "control_edit", "control_manage"}));
    EXPECT_FALSE(edit.can(u"control_machine"));

    const ControlPayload emptied = control(R"(, "level": "edit", "rights": [])");
    EXPECT_TRUE(emptied.myRights().isEmpty());
    EXPECT_FALSE(emptied.readsScenarios());

    const ControlPayload machine = control(R"(, "level": "none", "rights": ["control_machine"])");
    EXPECT_EQ(machine.myRights(), QSet<QString>{"control_machine"});

    EXPECT_EQ(control(R"(, "level": "view")").myRights(), (QSet<QString>{"control_view", "control_feed"}));
    EXPECT_TRUE(control(R"(, "level": "Edit")").myRights().isEmpty());
    EXPECT_TRUE(control().myRights().isEmpty());
    EXPECT_FALSE(edit.canAny({}));
    EXPECT_TRUE(edit.canAny({"control_machine", "control_manage"}));
}

TEST(ControlRights, LevelLadder) {
    struct Case {
        const char* level;
        const char* minimum;
        bool atLeast;
    };
    const Case cases[] = {
        {"buttons", "view", true}, {"view", "buttons", false}, {"edit", "edit", true},
        {"owner", "none", false},  {"owner", "other", true},   {"none", "none", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " >= " + c.minimum);
        EXPECT_EQ(controlLevelAtLeast(QString::fromUtf8(c.level), QString::fromUtf8(c.minimum)), c.atLeast);
    }
    EXPECT_EQ(controlLevelRank(u"none"), 0);
    EXPECT_EQ(controlLevelRank(u"console"), 3);
    EXPECT_EQ(controlLevelRank(u""), -1);
}

TEST(ControlFeedLine, ReadsAuthorsNotesAndRows) {
    const auto line = ControlFeedLine::fromJson(parseJson(
        R"({"id": "1", "at": "t", "kind": "rcon", "dir": "out", "text": "say hi", "author": {"kind": "system"}})"));
    EXPECT_EQ(line.author.name, QString());
    EXPECT_FALSE(line.author.id.has_value());
    EXPECT_FALSE(line.re || line.run || line.mark || line.runInfo);
    const Json written = line.toJson();
    EXPECT_EQ(written.size(), 10u);
    EXPECT_EQ(written.at("author").dump(), R"({"kind":"system","id":null,"name":""})");
    EXPECT_EQ(ControlFeedLine::fromJson(written), line);
    EXPECT_EQ(ControlFeedLine::fromJson(written).hash(), line.hash());

    Json renamed = written;
    renamed["author"]["name"] = "Ann";
    EXPECT_NE(ControlFeedLine::fromJson(renamed), line);
    renamed.erase("author");
    EXPECT_THROW(ControlFeedLine::fromJson(renamed), TypeFailure);

    const auto note = ControlRunNote::fromJson(parseJson(R"({"tookMs": 1234.9})"));
    EXPECT_EQ(note.scenario, QString());
    EXPECT_EQ(note.trigger, QString());
    EXPECT_FALSE(note.actor || note.status || note.error || note.node);
    EXPECT_EQ(note.tookMs, 1234);
    EXPECT_THROW(ControlRunNote::fromJson(parseJson(R"({"actor": {"id": "1"}})")), TypeFailure);

    const auto row = ControlJournalRow::fromJson(parseJson(R"({"id": "1", "at": "t", "kind": "run"})"));
    EXPECT_EQ(row.actorName, QString());
    EXPECT_EQ(row.what, QString());
    EXPECT_FALSE(row.actorId || row.scenarioId || row.scenarioName || row.outcome || row.outcomeWords);
    EXPECT_EQ(row.toJson().size(), 10u);
    EXPECT_THROW(ControlJournalRow::fromJson(parseJson(R"({"id": "1", "at": "t"})")), TypeFailure);
}

TEST(ControlRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<ControlPayload>(
        {R"({"channelId": "c", "serverId": "s"})",
         R"({"channelId": "c", "serverId": "s", "host": "h", "egressIps": ["1.1.1.1"], "level": "edit",
             "rights": ["control_view"], "connections": [{"kind": "rcon", "port": 1, "config": {"protocol": "source"}}],
             "access": [{"roleId": "r", "level": "view"}],
             "rightsRows": [{"targetType": "role", "targetId": "r", "permissionKey": "control_run", "effect": "deny"}],
             "enabled": false, "hold": {"at": "t"}, "quickCommands": [{"label": "l", "command": "c"}],
             "machines": [{"id": "m", "name": "n", "online": true}]})"});
    expectRoundTrip<ControlHold>({R"({"at": "t", "reason": "r"})"});
    expectRoundTrip<ControlMachineState>({R"({"id": "m", "name": "n"})"});
    expectRoundTrip<ControlQuickCommand>({R"({"label": "l", "command": "c"})"});
    expectRoundTrip<ControlAccessRow>({R"({"roleId": "r", "level": "x"})"});
    expectRoundTrip<ControlRightsRow>(
        {R"({"targetType": "member", "targetId": "u", "permissionKey": "scenario_run", "effect": "allow"})"});
    expectRoundTrip<ControlConnectionPayload>(
        {R"({"kind": "http", "host": "h", "port": 443, "config": {"tls": true, "headers": ["A"]}, "hasSecret": true,
             "secretVersion": 3, "state": "connected", "lastError": "e — a", "lastOkAt": "t", "updatedAt": "u",
             "commands": [{"name": "n", "description": "d"}]})"});
    expectRoundTrip<ControlServerCommand>({R"({"name": "n"})"});
    expectRoundTrip<ControlConnectionState>(
        {R"({"kind": "ws", "state": "off"})",
         R"({"kind": "ws", "state": "connected", "commands": [{"name": "n"}]})"});
    expectRoundTrip<ControlFeedLine>(
        {R"({"id": "1", "at": "t", "kind": "webhook", "dir": "note", "text": "a\nb", "author": {"kind": "user", "id": "u",
             "name": "Ann"}, "re": "0", "run": "r", "mark": "end", "runInfo": {"scenario": "s", "trigger": "button",
             "actor": {"kind": "user"}, "status": "failed", "error": "e", "node": "n", "tookMs": 5}})"});
    expectRoundTrip<ControlFeedAuthor>({R"({"kind": "scenario", "id": "s"})"});
    expectRoundTrip<ControlRunNote>({"{}"});
    expectRoundTrip<ControlJournalRow>(
        {R"({"id": "1", "at": "t", "actorId": "u", "actorName": "A", "kind": "scenario", "scenarioId": "s",
             "scenarioName": "S", "what": "saved", "outcome": "done", "outcomeWords": "w"})"});
}
