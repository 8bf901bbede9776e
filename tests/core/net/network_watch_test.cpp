// The process-wide network watch: seeding, change reports, the always-reachable stand-in, failures.
#include <gtest/gtest.h>

#include "core/net/network_watch.h"
#include "net_test_util.h"
#include "run_task.h"

using talemo::net::NetworkChange;
using talemo::net::NetworkWatch;
using talemo::platform::AlwaysReachableConnectivity;
using talemo::platform::ConnectivityKind;
using talemo::test::FakeConnectivity;
using talemo::test::LogCapture;

TEST(NetworkWatch, LogsTheFirstReportAndBroadcastsOnlyRealChanges) {
    LogCapture log;
    auto monitor = std::make_shared<FakeConnectivity>();
    NetworkWatch watch;
    std::vector<bool> changes;
    watch.listen([&](const NetworkChange& c) { changes.push_back(c.offline); });
    watch.start(monitor);
    EXPECT_TRUE(log.has("network.watch start"));
    EXPECT_TRUE(log.has("network.watch wifi"));
    EXPECT_TRUE(changes.empty());

    monitor->report({ConnectivityKind::wifi, ConnectivityKind::vpn});
    EXPECT_TRUE(log.has("network.watch wifi → wifi+vpn"));
    EXPECT_EQ(changes, std::vector<bool>{false});
    monitor->report({ConnectivityKind::wifi, ConnectivityKind::vpn});
    EXPECT_EQ(changes.size(), 1u);

    // Losing every connection still reports a change that is not offline.
    monitor->report({ConnectivityKind::none});
    EXPECT_TRUE(log.has("network.watch wifi+vpn → none"));
    monitor->report({});
    EXPECT_TRUE(log.has("network.watch none → none"));  // an empty report is described as "none" too
    EXPECT_EQ(changes, (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(watch.offline());

    monitor->error("backend gone");
    EXPECT_TRUE(log.has("network.watch error: backend gone"));

    // A second start changes nothing.
    log.clear();
    watch.start(std::make_shared<FakeConnectivity>());
    EXPECT_TRUE(log.records.empty());
    EXPECT_EQ(monitor->listenerCount(), 1u);
}

TEST(NetworkWatch, AlwaysReachableIsSeededButNeverListenedTo) {
    LogCapture log;
    NetworkWatch watch;
    watch.start(std::make_shared<AlwaysReachableConnectivity>());
    EXPECT_TRUE(log.has("network.watch other"));
    ASSERT_TRUE(watch.lastReport().has_value());
    EXPECT_EQ(*watch.lastReport(), (talemo::platform::ConnectivityReport{ConnectivityKind::other}));
}

TEST(NetworkWatch, AFailedCheckIsLoggedAndTheFirstChangeSeeds) {
    LogCapture log;
    auto monitor = std::make_shared<FakeConnectivity>();
    monitor->failCheck = true;
    NetworkWatch watch;
    int changes = 0;
    watch.listen([&](const NetworkChange&) { ++changes; });
    watch.start(monitor);
    EXPECT_TRUE(log.has("network.watch check failed: check refused"));
    monitor->report({ConnectivityKind::ethernet});
    EXPECT_TRUE(log.has("network.watch ethernet"));
    EXPECT_EQ(changes, 0);
}

TEST(NetworkWatch, ListenersMayCancelWhileAChangeIsDelivered) {
    auto monitor = std::make_shared<FakeConnectivity>();
    NetworkWatch watch;
    watch.start(monitor);
    int first = 0, second = 0;
    std::uint64_t secondId = 0;
    watch.listen([&](const NetworkChange&) {
        ++first;
        watch.cancel(secondId);
    });
    secondId = watch.listen([&](const NetworkChange&) { ++second; });
    monitor->report({ConnectivityKind::mobile});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(Connectivity, TheOverrideHandsBackTheSystemMonitorAndInstallsTheStandIn) {
    const auto system = talemo::platform::installConnectivityOverride();
    ASSERT_TRUE(system);
    // The system's monitor loads on a thread of its own and is known once its first report has come.
    ASSERT_TRUE(talemo::test::spinUntil([&] { return system->known(); }));
    EXPECT_FALSE(system->checkConnectivity().empty());
    EXPECT_TRUE(dynamic_cast<AlwaysReachableConnectivity*>(talemo::platform::connectivityMonitor().get()));
}
