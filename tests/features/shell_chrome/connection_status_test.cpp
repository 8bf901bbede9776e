// The connection line's timing on the test clock: when a line comes up, how long it stays, and which line.
#include <gtest/gtest.h>

#include "features/shell/chrome/connection_status.h"
#include "shell_chrome_fixture.h"

using namespace talemo;
using namespace std::chrono_literals;
using shell::ConnectionLine;
using Line = std::optional<ConnectionLine>;

namespace {

// One input change at a time (ms after the start), then what the line shows at chosen times.
struct Step {
    int at;
    std::function<void(test::ChromeGraph&)> change;
};
struct Seen {
    int at;
    Line line;
};

std::vector<Seen> run(const std::vector<Step>& steps, const std::vector<int>& probes) {
    test::ChromeGraph graph;
    graph.setConnection(test::connectedReady());
    graph.setPhase(bootstrap::BootstrapPhase::ready);
    auto sub = graph.container->listen(shell::connectionStatusProvider, [](auto*, auto&) {});
    std::vector<Seen> seen;
    int now = 0;
    std::size_t next = 0;
    std::vector<int> times = probes;
    for (const auto& s : steps) times.push_back(s.at);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    for (int t : times) {
        graph.clock.advance(std::chrono::milliseconds(t - now));
        now = t;
        while (next < steps.size() && steps[next].at == t) steps[next++].change(graph);
        if (std::find(probes.begin(), probes.end(), t) != probes.end())
            seen.push_back({t, graph.container->read(shell::connectionStatusProvider)});
    }
    sub.close();
    return seen;
}

auto connection(net::GatewayConnectionState s) {
    return [s](test::ChromeGraph& g) { g.setConnection(s); };
}
auto phase(bootstrap::BootstrapPhase p) {
    return [p](test::ChromeGraph& g) { g.setPhase(p); };
}
auto offline(bool on) {
    return [on](test::ChromeGraph& g) { g.setOffline(on); };
}

void expectSeen(const std::vector<Seen>& seen, const std::vector<Line>& expected) {
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].line, expected[i]) << "at " << seen[i].at << " ms";
    }
}

}  // namespace

TEST(ConnectionStatus, RawLineFollowsTheInputs) {
    struct Case {
        net::GatewayConnectionState connection;
        bool offline;
        bool bootstrapDone;
        Line expected;
    };
    const Case cases[] = {
        {test::signedOut(), true, false, std::nullopt},
        {test::dialling(), false, false, ConnectionLine::connecting},
        {test::dialling(), true, false, ConnectionLine::waitingNetwork},
        {test::dropped(), false, true, ConnectionLine::connecting},
        {test::connectedNotReady(), false, true, ConnectionLine::updating},
        {test::connectedReady(), false, false, ConnectionLine::updating},
        {test::connectedReady(), true, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::rawConnectionLine(c.connection, c.offline, c.bootstrapDone), c.expected);
}

TEST(ConnectionStatus, DropThatReconnectsWithinASecondShowsNothing) {
    const auto seen = run(
        {
            {0, connection(test::dropped())},
            {900, connection(test::connectedNotReady())},
            {900, phase(bootstrap::BootstrapPhase::loading)},
            {4000, connection(test::connectedReady())},
            {4000, phase(bootstrap::BootstrapPhase::ready)},
        },
        {500, 1000, 2000, 3500, 5000});
    expectSeen(seen, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
}

TEST(ConnectionStatus, FiveSecondDropShowsConnectingThenUpdatingForAtLeastASecond) {
    const auto seen = run(
        {
            {0, connection(test::dropped())},
            {5000, connection(test::connectedNotReady())},
            {5000, phase(bootstrap::BootstrapPhase::loading)},
            {5200, connection(test::connectedReady())},
            {5200, phase(bootstrap::BootstrapPhase::ready)},
        },
        {999, 1000, 4900, 5000, 5500, 5999, 6000});
    expectSeen(
        seen, {std::nullopt, ConnectionLine::connecting, ConnectionLine::connecting, ConnectionLine::updating,
               ConnectionLine::updating, ConnectionLine::updating, std::nullopt});
}

TEST(ConnectionStatus, OfflineShowsWaitingAndASwitchWaitsForTheEndOfTheHold) {
    const auto seen = run(
        {
            {0, offline(true)},
            {0, connection(test::dropped())},
            {1500, offline(false)},
        },
        {1000, 1500, 1999, 2000, 3500});
    expectSeen(
        seen, {ConnectionLine::waitingNetwork, ConnectionLine::waitingNetwork, ConnectionLine::waitingNetwork,
               ConnectionLine::connecting, ConnectionLine::connecting});
}

TEST(ConnectionStatus, SigningOutWhileArmedShowsNoLine) {
    const auto seen = run(
        {
            {0, connection(test::dropped())},
            {600, connection(test::signedOut())},
        },
        {1000, 3000});
    expectSeen(seen, {std::nullopt, std::nullopt});
}

TEST(ConnectionStatus, LineThatIsAlreadyDownAtStartArms) {
    test::ChromeGraph graph;
    graph.setConnection(test::dialling());
    auto sub = graph.container->listen(shell::connectionStatusProvider, [](auto*, auto&) {});
    EXPECT_EQ(graph.container->read(shell::connectionStatusProvider), std::nullopt);
    graph.clock.advance(1000ms);
    EXPECT_EQ(graph.container->read(shell::connectionStatusProvider), ConnectionLine::connecting);
    sub.close();
}
