// Terminal sessions and terminal holders against the development gateway.
#include <QByteArray>

#include "ops_test_support.h"

using namespace std::chrono_literals;
using talemo::Json;
using talemo::net::GatewayClient;
using talemo::net::GatewayNotConnected;
using namespace talemo::test;

TEST_F(OpsTest, TerminalOperations) {
    auto& c = connected();
    const std::vector<OpCase> cases{
        {"control:term:open", [](GatewayClient& g) { return asJsonTask(g.terminalOpen("a1", 80, 24)); },
         {{"agentId", "a1"}, {"cols", 80}, {"rows", 24}}, {{"sessionId", "t1"}, {"name", "box"}, {"shell", "bash"}, {"x", 1}},
         {{"sessionId", "t1"}, {"name", "box"}, {"shell", "bash"}}},
        {"control:term:open", [](GatewayClient& g) { return asJsonTask(g.terminalOpen("a1", 80, 24)); },
         {{"agentId", "a1"}, {"cols", 80}, {"rows", 24}}, {{"sessionId", 5}, {"shell", nullptr}},
         {{"sessionId", ""}, {"name", ""}, {"shell", ""}}},
        {"control:term:close", [](GatewayClient& g) { return asJsonTask(g.terminalClose("t1")); }, {{"sessionId", "t1"}},
         nullptr, nullptr},
        {"control:machine:holders", [](GatewayClient& g) { return asJsonTask(g.machineTerminalHolders("k1")); },
         {{"controlId", "k1"}},
         {{"owner", {{"username", "ann"}}},
          {"roles", Json::array({{{"name", "Ops"}}, 3, {{"name", 4}}, {{"name", "Dev"}}})},
          {"members", Json::array({{{"username", "bob"}}})}},
         {{"owner", "ann"}, {"roles", {"Ops", "Dev"}}, {"members", Json::array({"bob"})}}},
        {"control:machine:holders", [](GatewayClient& g) { return asJsonTask(g.machineTerminalHolders("k1")); },
         {{"controlId", "k1"}}, {{"owner", "ann"}, {"roles", nullptr}},
         {{"owner", nullptr}, {"roles", Json::array()}, {"members", Json::array()}}},
    };
    runTable(c, cases);

    script("control:machine:holders", {{"roles", "Ops"}});
    EXPECT_EQ(failureOf([](GatewayClient& g) { return asJsonTask(g.machineTerminalHolders("k1")); }, c),
              "gateway: expected a list, got string");
}

TEST_F(OpsTest, TerminalInputGoesOutInBase64ChunksWhileConnected) {
    auto& c = connected();
    c.terminalResize("t1", 100, 30);
    const QString text = QString(30000, QLatin1Char('a'));
    c.terminalInput("t1", text);
    c.terminalInput("t1", {});   // nothing to send
    c.terminalInput({}, "x");    // no session
    c.terminalInput("t1", "é");  // UTF-8
    ASSERT_TRUE(spinUntil([&] { return received("control:term:input").size() == 4; }));
    spinFor(50ms);
    const Json got = received("control:term:input");
    ASSERT_EQ(got.size(), 4u);
    const std::vector<int> sizes{12288, 12288, 5424};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i]["payload"]["sessionId"], "t1");
        const auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(got[i]["payload"]["data"].get<std::string>()));
        EXPECT_EQ(bytes.size(), sizes[i]);
        EXPECT_FALSE(got[i]["acked"].get<bool>());
    }
    EXPECT_EQ(got[3]["raw"], rawOf("control:term:input", {{"sessionId", "t1"}, {"data", "w6k="}}));
    EXPECT_EQ(received("control:term:resize")[0]["raw"],
              rawOf("control:term:resize", {{"sessionId", "t1"}, {"cols", 100}, {"rows", 30}}));
}

TEST_F(OpsTest, TerminalInputIsNeverHeldBackForALaterConnection) {
    auto& c = make();
    EXPECT_THROW(c.terminalInput("t1", "ls\n"), GatewayNotConnected);  // no socket at all
    c.connect(tokens->token);
    try {
        c.terminalInput("t1", "rm -rf build\n");
        if (!c.connected()) ADD_FAILURE() << "input accepted while not connected";
    } catch (const GatewayNotConnected& e) {
        EXPECT_EQ(e.message(), "Socket not connected: control:term:input");
    }
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    spinFor(100ms);
    EXPECT_TRUE(received("control:term:input").empty());
}
