// Control, block, feed, console, connection and journal operations against the development gateway.
#include "core/net/ops/control_ops.h"
#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/server.gen.h"
#include "core/net/ops/control_results.gen.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using talemo::net::ControlConnectionHeader;
using talemo::net::ControlConnectionSettings;
using namespace talemo::test;

namespace {

const Json kControl{{"channelId", "ch1"},
                    {"serverId", "s1"},
                    {"level", "edit"},
                    {"connections", Json::array({{{"kind", "rcon"}, {"port", 27015}, {"hasSecret", true}}})}};
const Json kChannel{
    {"id", "ch2"}, {"name", "ops copy"}, {"type", "control"}, {"isPrivate", false}, {"position", 3}};
const Json kLine{{"id", "l1"},       {"at", "2024-01-01T00:00:00Z"},
                 {"kind", "rcon"},   {"dir", "out"},
                 {"text", "status"}, {"author", {{"kind", "user"}, {"id", "u1"}, {"name", "Ann"}}}};
const Json kConnection{
    {"kind", "http"}, {"host", "game.example"}, {"port", 8080}, {"hasSecret", true}, {"state", "connecting"}};
const Json kRow{{"id", "j1"}, {"at", "2024-01-01T00:00:00Z"}, {"kind", "console"}, {"what", "status"}};
const Json kRow2{{"id", "j2"},
                 {"at", "2024-01-01T00:00:01Z"},
                 {"kind", "run"},
                 {"scenarioId", "sc1"},
                 {"outcome", "done"}};

talemo::net::ControlOps controls(const Areas& g) {
    return g.controls();
}

}  // namespace

// The refusal of a create check as JSON: null when creating is allowed.
static QCoro::Task<Json> createCheckJson(QCoro::Task<std::optional<QString>> task) {
    const std::optional<QString> refusal = co_await std::move(task);
    co_return refusal ? Json(refusal->toStdString()) : Json();
}

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> controlCases() {
    const Json tested{{"ok", true}, {"latencyMs", 12}, {"request", "GET /"}, {"status", 200}};
    const Json page{{"rows", Json::array({kRow, 7, "x", kRow2})}, {"more", true}};
    return std::vector<OpCase>{
        {"control:get",
         [](const Areas& g) { return asJsonTask(controls(g).getControl("ch1")); },
         {{"channelId", "ch1"}},
         kControl,
         recordOf<ControlPayload>(kControl)},
        {"control:rename",
         [](const Areas& g) { return asJsonTask(controls(g).renameControl("ch1", "ops")); },
         {{"channelId", "ch1"}, {"name", "ops"}},
         {{"ignored", 1}},
         nullptr},
        {"control:duplicate",
         [](const Areas& g) {
             return asJsonTask(
                 controls(g).duplicateControl("ch1", "ops copy", "k1", true, false, true, "Games"));
         },
         {{"channelId", "ch1"},
          {"name", "ops copy"},
          {"categoryId", "k1"},
          {"withConnections", true},
          {"withAccess", false},
          {"withScenarios", true},
          {"block", "Games"}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        // No block: sent as null, so that the copy lands outside any block.
        {"control:duplicate",
         [](const Areas& g) {
             return asJsonTask(controls(g).duplicateControl("ch1", "ops copy", std::nullopt, false, false,
                                                            false, std::nullopt));
         },
         {{"channelId", "ch1"},
          {"name", "ops copy"},
          {"withConnections", false},
          {"withAccess", false},
          {"withScenarios", false},
          {"block", nullptr}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        // A gateway without control blocks gets no block key, whatever the block.
        {"control:duplicate",
         [](const Areas& g) {
             return asJsonTask(controls(g).duplicateControl("ch1", "ops copy", std::nullopt, false, true,
                                                            false, "Games", true));
         },
         {{"channelId", "ch1"},
          {"name", "ops copy"},
          {"withConnections", false},
          {"withAccess", true},
          {"withScenarios", false}},
         kChannel,
         recordOf<ChannelPayload>(kChannel)},
        {"control:block:set",
         [](const Areas& g) {
             return asJsonTask(controls(g).setControlBlock("s1", {"ch1", "ch2"}, "Games"));
         },
         {{"serverId", "s1"}, {"channelIds", {"ch1", "ch2"}}, {"block", "Games"}},
         nullptr,
         nullptr},
        {"control:block:set",
         [](const Areas& g) {
             return asJsonTask(controls(g).setControlBlock("s1", QStringList{"ch1"}, std::nullopt));
         },
         {{"serverId", "s1"}, {"channelIds", Json::array({"ch1"})}, {"block", nullptr}},
         nullptr,
         nullptr},
        {"control:feed:history",
         [](const Areas& g) { return asJsonTask(controls(g).controlFeedHistory("ch1")); },
         {{"channelId", "ch1"}},
         {{"lines", Json::array({kLine})}},
         recordsOf<ControlFeedLine>(Json::array({kLine}))},
        {"control:feed:history",
         [](const Areas& g) { return asJsonTask(controls(g).controlFeedHistory("ch1")); },
         {{"channelId", "ch1"}},
         {{"lines", nullptr}},
         Json::array()},
        {"control:feed:history",
         [](const Areas& g) { return asJsonTask(controls(g).controlFeedHistory("ch1")); },
         {{"channelId", "ch1"}},
         Json::object(),
         Json::array()},
        {"control:feed:leave",
         [](const Areas& g) { return asJsonTask(controls(g).leaveControlFeed("ch1")); },
         {{"channelId", "ch1"}},
         {{"left", true}},
         {{"left", true}}},
        {"control:console:send",
         [](const Areas& g) {
             return asJsonTask(controls(g).sendControlConsole("ch1", "rcon", "say hi", "cl1"));
         },
         {{"channelId", "ch1"}, {"kind", "rcon"}, {"text", "say hi"}, {"clientId", "cl1"}},
         {{"lineId", "l9"}},
         {{"lineId", "l9"}}},
        // Only the kind and the port: no host, no secrets, no settings.
        {"control:connection:set",
         [](const Areas& g) { return asJsonTask(controls(g).setControlConnection("ch1", "rcon", 27015)); },
         {{"channelId", "ch1"}, {"kind", "rcon"}, {"port", 27015}},
         kConnection,
         recordOf<ControlConnectionPayload>(kConnection)},
        {"control:connection:set",
         [](const Areas& g) {
             return asJsonTask(controls(g).setControlConnection(
                 "ch1", "http", 8080,
                 ControlConnectionSettings{
                     .host = "game.example",
                     .password = "s3cret",
                     .controlHost = "10.0.0.5",
                     .config = talemo::json::Object(Json{{"tls", false}, {"timeoutSec", 5}}),
                     .headers =
                         std::vector<ControlConnectionHeader>{{"X-Key", "k-123"}, {"X-Trace", std::nullopt}},
                 }));
         },
         {{"channelId", "ch1"},
          {"kind", "http"},
          {"port", 8080},
          {"host", "game.example"},
          {"password", "s3cret"},
          {"controlHost", "10.0.0.5"},
          {"config", {{"tls", false}, {"timeoutSec", 5}}},
          {"headers", Json::array({{{"name", "X-Key"}, {"value", "k-123"}}, {{"name", "X-Trace"}}})}},
         kConnection,
         recordOf<ControlConnectionPayload>(kConnection)},
        // Clearing the host sends it as null, even beside a given host; an empty header list is still sent.
        {"control:connection:set",
         [](const Areas& g) {
             return asJsonTask(controls(g).setControlConnection(
                 "ch1", "rcon", 0,
                 ControlConnectionSettings{.host = "ignored",
                                           .clearHost = true,
                                           .headers = std::vector<ControlConnectionHeader>{}}));
         },
         {{"channelId", "ch1"}, {"kind", "rcon"}, {"port", 0}, {"host", nullptr}, {"headers", Json::array()}},
         kConnection,
         recordOf<ControlConnectionPayload>(kConnection)},
        {"control:connection:remove",
         [](const Areas& g) { return asJsonTask(controls(g).removeControlConnection("ch1", "ws")); },
         {{"channelId", "ch1"}, {"kind", "ws"}},
         nullptr,
         nullptr},
        {"control:connection:test",
         [](const Areas& g) { return asJsonTask(controls(g).testControlConnection("ch1", "http")); },
         {{"channelId", "ch1"}, {"kind", "http"}},
         tested,
         recordOf<ControlTestResult>(tested)},
        // The journal keeps the object rows and skips the rest.
        {"control:journal:list",
         [](const Areas& g) { return asJsonTask(controls(g).controlJournal("ch1")); },
         {{"channelId", "ch1"}},
         page,
         {{"more", true}, {"rows", recordsOf<ControlJournalRow>(Json::array({kRow, kRow2}))}}},
        {"control:journal:list",
         [](const Areas& g) { return asJsonTask(controls(g).controlJournal("ch1", "u1", "sc1", "j9")); },
         {{"channelId", "ch1"}, {"userId", "u1"}, {"scenarioId", "sc1"}, {"before", "j9"}},
         {{"more", true}},
         {{"more", true}, {"rows", Json::array()}}},
        {"control:journal:list",
         [](const Areas& g) { return asJsonTask(controls(g).controlJournal("ch1", std::nullopt, "sc1")); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}},
         {{"rows", "none"}, {"more", "true"}},
         {{"more", false}, {"rows", Json::array()}}},
        {"control:journal:list",
         [](const Areas& g) { return asJsonTask(controls(g).controlJournal("ch1")); },
         {{"channelId", "ch1"}},
         Json::array({kRow}),
         {{"more", false}, {"rows", Json::array()}}},
        // The create check: none only for an "ok" that is exactly true, else the refusal code.
        {"control:create:check",
         [](const Areas& g) { return createCheckJson(controls(g).checkCreateControl("s1")); },
         {{"serverId", "s1"}},
         {{"ok", true}},
         nullptr},
        {"control:create:check",
         [](const Areas& g) { return createCheckJson(controls(g).checkCreateControl("s1")); },
         {{"serverId", "s1"}},
         {{"ok", false}, {"error", "control_limit"}},
         "control_limit"},
        {"control:create:check",
         [](const Areas& g) { return createCheckJson(controls(g).checkCreateControl("s1")); },
         {{"serverId", "s1"}},
         {{"ok", "true"}},
         "control_error"},
        {"control:create:check",
         [](const Areas& g) { return createCheckJson(controls(g).checkCreateControl("s1")); },
         {{"serverId", "s1"}},
         Json::array(),
         "control_error"},
    };
}

TEST_F(FakeOpsTest, ControlOperations) {
    runTable(connected(), controlCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, ControlOperationsReachTheBackend) {
    runTable(connected(), firstRows(controlCases()));
}

TEST_F(FakeOpsTest, ControlRepliesOfTheWrongShapeFailWithReaderErrors) {
    auto& c = connected();
    const std::vector<FailureCase> cases{
        {"control:get", Json::array({kControl}),
         [](const Areas& g) { return asJsonTask(controls(g).getControl("ch1")); },
         "gateway: expected a map, got array"},
        {"control:feed:history",
         {{"lines", Json::array({kLine, 3})}},
         [](const Areas& g) { return asJsonTask(controls(g).controlFeedHistory("ch1")); },
         "gateway: expected a list of maps, got an element number"},
        {"control:feed:history", "lines",
         [](const Areas& g) { return asJsonTask(controls(g).controlFeedHistory("ch1")); },
         "gateway: expected a map, got string"},
        {"control:connection:test", nullptr,
         [](const Areas& g) { return asJsonTask(controls(g).testControlConnection("ch1", "rcon")); },
         "gateway: expected a map, got null"},
        // A record missing a required key fails with the record's own type error.
        {"control:connection:test",
         {{"latencyMs", 3}},
         [](const Areas& g) { return asJsonTask(controls(g).testControlConnection("ch1", "rcon")); },
         "ControlTestResult.ok: expected true or false, got nothing (missing or null)"},
    };
    runFailures(c, cases);
    // The server's refusal reaches the caller unchanged.
    expectRefusal(c, "control:console:send", "control_down", [](const Areas& g) {
        return asJsonTask(controls(g).sendControlConsole("ch1", "ws", "x", "cl2"));
    });
}

TEST_F(FakeOpsTest, ConsoleAndConnectionCallsTimeOutAndKeepSecretsOutOfTheLog) {
    auto& c = connected();
    const std::vector<TimeoutCase> cases{
        {"control:console:send", 15s,
         [](const Areas& g) {
             return asJsonTask(controls(g).sendControlConsole("ch1", "rcon", "status", "cl1"));
         }},
        {"control:connection:test", 15s,
         [](const Areas& g) { return asJsonTask(controls(g).testControlConnection("ch1", "rcon")); }},
        {"control:connection:set", 20s,
         [](const Areas& g) {
             return asJsonTask(controls(g).setControlConnection(
                 "ch1", "http", 443,
                 ControlConnectionSettings{
                     .password = "pw-7f3a",
                     .headers = std::vector<ControlConnectionHeader>{{"Authorization", "Bearer tk-91c"}}}));
         }},
    };
    runTimeouts(c, cases);
    // The secrets went to the server, and nowhere else: not into the log, not into the failure.
    EXPECT_EQ(received("control:connection:set").back()["payload"]["password"], "pw-7f3a");
    EXPECT_TRUE(log.has("socket ack timeout: control:connection:set"));
    for (const auto& r : log.records) {
        for (const QString& secret : {QStringLiteral("pw-7f3a"), QStringLiteral("tk-91c")}) {
            EXPECT_FALSE(r.message.contains(secret) || r.error.contains(secret) ||
                         r.stackTrace.contains(secret))
                << r.message.toStdString();
        }
    }
}
