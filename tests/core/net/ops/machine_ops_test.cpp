// Machine and terminal operations against the development gateway: payloads key by key, results, the
// lenient readers of machine lists, last samples and terminal replies, and terminal input.
#include <QByteArray>

#include "core/contracts/control/control_agent.gen.h"
#include "core/net/ops/machine_ops.h"
#include "core/net/ops/machine_results.gen.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using talemo::net::GatewayNotConnected;
using namespace talemo::test;

namespace {

const Json kMachine{{"id", "a1"},
                    {"serverId", "s1"},
                    {"name", "box"},
                    {"online", true},
                    {"pairedAt", "2024-01-01T00:00:00Z"},
                    {"controls", {"k1"}}};
const Json kSample{{"at", "2024-01-02T10:00:00Z"}, {"cpu", 12.5}, {"memUsed", 1024}, {"memTotal", 4096}};
const Json kMetrics{{"agentId", "a1"}, {"range", "day"}, {"points", Json::array({kSample})}};
const Json kCode{
    {"code", "PAIR-7Q2X"},
    {"expiresAt", "2024-01-02T10:10:00Z"},
    {"usedThisHour", 2},
    {"perHour", 5},
    {"hub", "wss://hub.example/agent"},
    {"lines", {{"linux", "curl -s hub.example | sh -s PAIR-7Q2X"}, {"windows", "agent.exe PAIR-7Q2X"}}},
    {"windowsDownload", "https://hub.example/agent.exe"}};

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> machineCases() {
    return std::vector<OpCase>{
        {"control:machine:list",
         [](const Areas& g) { return asJsonTask(g.machines().listMachines("s1")); },
         {{"serverId", "s1"}},
         {{"machines", Json::array({kMachine})}},
         recordsOf<MachinePayload>(Json::array({kMachine}))},
        // Elements that are not maps are skipped; absent or null machines are none.
        {"control:machine:list",
         [](const Areas& g) { return asJsonTask(g.machines().listMachines("s1", "k1")); },
         {{"serverId", "s1"}, {"controlId", "k1"}},
         {{"machines", Json::array({"a0", kMachine, 3})}},
         recordsOf<MachinePayload>(Json::array({kMachine}))},
        {"control:machine:list",
         [](const Areas& g) { return asJsonTask(g.machines().listMachines("s1")); },
         {{"serverId", "s1"}},
         {{"machines", nullptr}},
         Json::array()},
        {"control:machine:list",
         [](const Areas& g) { return asJsonTask(g.machines().listMachines("s1")); },
         {{"serverId", "s1"}},
         Json::object(),
         Json::array()},
        {"control:machine:code",
         [](const Areas& g) { return asJsonTask(g.machines().machinePairingCode("s1")); },
         {{"serverId", "s1"}},
         kCode,
         recordOf<MachinePairingCode>(kCode)},
        {"control:machine:rename",
         [](const Areas& g) { return asJsonTask(g.machines().renameMachine("a1", "box")); },
         {{"agentId", "a1"}, {"name", "box"}},
         kMachine,
         recordOf<MachinePayload>(kMachine)},
        // Handed back as it came.
        {"control:machine:remove",
         [](const Areas& g) { return asJsonTask(g.machines().removeMachine("a1", "box")); },
         {{"agentId", "a1"}, {"name", "box"}},
         {{"removed", "a1"}, {"x", 1}},
         {{"removed", "a1"}, {"x", 1}}},
        {"control:machine:metrics",
         [](const Areas& g) { return asJsonTask(g.machines().machineMetrics("a1", "day")); },
         {{"agentId", "a1"}, {"range", "day"}},
         kMetrics,
         recordOf<MachineMetricsPayload>(kMetrics)},
        {"control:machine:watch",
         [](const Areas& g) { return asJsonTask(g.machines().watchMachine("a1")); },
         {{"agentId", "a1"}},
         {{"last", kSample}},
         recordOf<MachineSample>(kSample)},
        {"control:machine:watch",
         [](const Areas& g) { return asJsonTask(g.machines().watchMachine("a1")); },
         {{"agentId", "a1"}},
         {{"last", nullptr}},
         nullptr},
        {"control:machine:watch",
         [](const Areas& g) { return asJsonTask(g.machines().watchMachine("a1")); },
         {{"agentId", "a1"}},
         {{"last", "soon"}},
         nullptr},
        {"control:machine:leave",
         [](const Areas& g) { return asJsonTask(g.machines().leaveMachine("a1")); },
         {{"agentId", "a1"}},
         nullptr,
         nullptr},
        {"control:machine:controls",
         [](const Areas& g) {
             return asJsonTask(g.machines().setMachineControls("a1", {"k1", "k2"}));
         },
         {{"agentId", "a1"}, {"controlIds", {"k1", "k2"}}},
         kMachine,
         recordOf<MachinePayload>(kMachine)},
        // The complete list: none left is sent as an empty list.
        {"control:machine:controls",
         [](const Areas& g) { return asJsonTask(g.machines().setMachineControls("a1", {})); },
         {{"agentId", "a1"}, {"controlIds", Json::array()}},
         kMachine,
         recordOf<MachinePayload>(kMachine)},
        {"control:machine:holders",
         [](const Areas& g) { return asJsonTask(g.machines().machineTerminalHolders("k1")); },
         {{"controlId", "k1"}},
         {{"owner", {{"username", "ann"}}},
          {"roles", Json::array({{{"name", "Ops"}}, 3, {{"name", 4}}, {{"name", "Dev"}}})},
          {"members", Json::array({{{"username", "bob"}}, {{"id", "u3"}}})}},
         {{"owner", "ann"}, {"roles", {"Ops", "Dev"}}, {"members", Json::array({"bob"})}}},
        {"control:machine:holders",
         [](const Areas& g) { return asJsonTask(g.machines().machineTerminalHolders("k1")); },
         {{"controlId", "k1"}},
         {{"owner", "ann"}, {"roles", nullptr}},
         {{"owner", nullptr}, {"roles", Json::array()}, {"members", Json::array()}}},
        {"control:term:open",
         [](const Areas& g) { return asJsonTask(g.machines().terminalOpen("a1", 80, 24)); },
         {{"agentId", "a1"}, {"cols", 80}, {"rows", 24}},
         {{"sessionId", "t1"}, {"name", "box"}, {"shell", "bash"}, {"x", 1}},
         {{"sessionId", "t1"}, {"name", "box"}, {"shell", "bash"}}},
        {"control:term:open",
         [](const Areas& g) { return asJsonTask(g.machines().terminalOpen("a1", 80, 24)); },
         {{"agentId", "a1"}, {"cols", 80}, {"rows", 24}},
         {{"sessionId", 42}, {"shell", nullptr}},
         {{"sessionId", ""}, {"name", ""}, {"shell", ""}}},
        {"control:term:close",
         [](const Areas& g) { return asJsonTask(g.machines().terminalClose("t1")); },
         {{"sessionId", "t1"}},
         nullptr,
         nullptr},
    };
}

TEST_F(FakeOpsTest, MachineAndTerminalOperations) {
    auto& c = connected();
    runTable(c, machineCases());

    // The pairing code and the install lines that carry it stay out of the log and of the text form.
    for (const auto& r : log.records)
        EXPECT_FALSE(r.message.contains("PAIR-7Q2X")) << r.message.toStdString();
    EXPECT_FALSE(MachinePairingCode::fromJson(kCode).toString().contains("PAIR-7Q2X"));
}

// The first rows over the real gateway.
TEST_F(OpsTest, MachineOperationsReachTheBackend) {
    runTable(connected(), firstRows(machineCases()));
}

TEST_F(FakeOpsTest, MachineRepliesOfTheWrongShapeFailAsTypeErrors) {
    auto& c = connected();
    const std::vector<FailureCase> cases{
        {"control:machine:list",
         {{"machines", "a1"}},
         [](const Areas& g) { return asJsonTask(g.machines().listMachines("s1")); },
         "gateway: expected a list, got string"},
        {"control:machine:list", Json::array({kMachine}),
         [](const Areas& g) { return asJsonTask(g.machines().listMachines("s1")); },
         "gateway: expected a map, got array"},
        {"control:machine:rename", nullptr,
         [](const Areas& g) { return asJsonTask(g.machines().renameMachine("a1", "box")); },
         "gateway: expected a map, got null"},
        {"control:machine:holders",
         {{"roles", "Ops"}},
         [](const Areas& g) { return asJsonTask(g.machines().machineTerminalHolders("k1")); },
         "gateway: expected a list, got string"},
        {"control:term:open", "t1",
         [](const Areas& g) { return asJsonTask(g.machines().terminalOpen("a1", 80, 24)); },
         "gateway: expected a map, got string"},
    };
    runFailures(c, cases);
    // A refusal reaches the caller with the server's text unchanged.
    expectRefusal(c, "control:machine:remove", "Name does not match",
                  [](const Areas& g) { return asJsonTask(g.machines().removeMachine("a1", "bx")); });
}

TEST_F(FakeOpsTest, TerminalOpenWaitsTwentyFiveSeconds) {
    auto& c = connected();
    runTimeouts(c, {{"control:term:open", 25s,
                     [](const Areas& g) { return asJsonTask(g.machines().terminalOpen("a1", 80, 24)); }}});
}

TEST_F(FakeOpsTest, TerminalInputGoesOutInBase64ChunksWhileConnected) {
    auto& c = connected();
    c.machines().terminalResize("t1", 100, 30);
    const auto terminal = c.machines();
    terminal.terminalInput("t1", QString(30000, QLatin1Char('a')));
    terminal.terminalInput("t1", {});   // nothing to send
    terminal.terminalInput({}, "x");    // no session
    terminal.terminalInput("t1", "é");  // UTF-8
    ASSERT_TRUE(spinUntil([&] { return received("control:term:input").size() == 4; }));
    spinFor(50ms);
    const Json got = received("control:term:input");
    ASSERT_EQ(got.size(), 4u);
    const std::vector<int> sizes{12288, 12288, 5424};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i]["payload"]["sessionId"], "t1");
        const auto bytes =
            QByteArray::fromBase64(QByteArray::fromStdString(got[i]["payload"]["data"].get<std::string>()));
        EXPECT_EQ(bytes.size(), sizes[i]);
        EXPECT_EQ(bytes, QByteArray(sizes[i], 'a'));
        EXPECT_FALSE(got[i]["acked"].get<bool>());
    }
    EXPECT_EQ(got[3]["raw"], rawOf("control:term:input", {{"sessionId", "t1"}, {"data", "w6k="}}));
    EXPECT_EQ(received("control:term:resize")[0]["raw"],
              rawOf("control:term:resize", {{"sessionId", "t1"}, {"cols", 100}, {"rows", 30}}));
}

TEST_F(FakeOpsTest, TerminalBytesGoOutUnchangedOrReportNotSent) {
    auto& c = connected();
    // Bytes that are not UTF-8 text reach the machine as they are.
    const QByteArray keys("\x1b[A\xD1\xFF\x03", 7);
    EXPECT_TRUE(c.machines().terminalInputBytes("t1", keys));
    ASSERT_TRUE(spinUntil([&] { return received("control:term:input").size() == 1; }));
    const Json got = received("control:term:input");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(got[0]["payload"]["data"].get<std::string>())),
              keys);
    c.gateway().setConnected(false);
    EXPECT_FALSE(c.machines().terminalInputBytes("t1", keys));
    spinFor(50ms);
    EXPECT_EQ(received("control:term:input").size(), 1u);
}

TEST_F(OpsTest, TerminalInputIsNeverHeldBackForALaterConnection) {
    auto& c = make();
    EXPECT_THROW(c.machines().terminalInput("t1", "ls\n"), GatewayNotConnected);  // no socket at all
    c.connect(tokens->token);
    try {
        c.machines().terminalInput("t1", "rm -rf build\n");
        if (!c.connected()) ADD_FAILURE() << "input accepted while not connected";
    } catch (const GatewayNotConnected& e) {
        EXPECT_EQ(e.message(), "Socket not connected: control:term:input");
    }
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    spinFor(100ms);
    EXPECT_TRUE(received("control:term:input").empty());
    // A client that went away sends nothing either.
    c.dispose();
    EXPECT_THROW(c.machines().terminalInput("t1", "ls\n"), GatewayNotConnected);
}
