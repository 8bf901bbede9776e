// The connection status snapshot and the providers that hand the gateway client to a container.
#include "core/net/net_providers.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/voice_ops.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "gateway_test_support.h"

using namespace std::chrono_literals;
using talemo::Json;
using talemo::net::GatewayClient;
using talemo::net::gatewayClientProvider;
using talemo::net::gatewayConnectionProvider;
using talemo::net::GatewayConnectionState;
using talemo::net::networkOfflineProvider;
using talemo::net::restClientProvider;
using talemo::state::ProviderContainer;
using namespace talemo::test;

TEST(GatewayConnectionState, ComparesFlagsAndFeatureSetsByValue) {
    const GatewayConnectionState ab{.connected = true, .wanted = true, .ready = true, .features = {"a", "b"}};
    GatewayConnectionState ba = ab;
    ba.features = QSet<QString>{"b", "a"};
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.hash(), ba.hash());
    GatewayConnectionState onlyA = ab;
    onlyA.features = {"a"};
    EXPECT_NE(ab, onlyA);
    EXPECT_NE(onlyA, ab);
    GatewayConnectionState otherFlag = ab;
    otherFlag.reconnecting = true;
    EXPECT_NE(ab, otherFlag);
}

TEST(NetProviders, TheRestClientMustBeOverridden) {
    ProviderContainer container;
    try {
        (void)container.read(restClientProvider);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "restClientProvider must be overridden in main()");
    }
    EXPECT_FALSE(container.read(networkOfflineProvider));
}

TEST(NetProviders, AreasAreHandedOutOnTheContainersPort) {
    // By default the port is the container's own gateway client.
    auto rest = std::static_pointer_cast<talemo::net::TokenSource>(std::make_shared<TestTokenSource>());
    ProviderContainer container(std::vector{restClientProvider.overrideWithValue(rest)});
    const std::shared_ptr<GatewayClient> client = container.read(gatewayClientProvider);
    EXPECT_EQ(container.read(talemo::net::gatewayPortProvider), client);
    EXPECT_EQ(&container.read(talemo::net::voiceOpsProvider).port(), client.get());
    EXPECT_EQ(&container.read(talemo::net::messageOpsProvider).port(), client.get());

    // A test installs its fake with one override; every area follows it.
    ManualClock clock;
    auto fake = std::make_shared<FakeGateway>(clock);
    ProviderContainer faked(std::vector{talemo::net::gatewayPortProvider.overrideWithValue(fake)});
    EXPECT_EQ(&faked.read(talemo::net::voiceOpsProvider).port(), fake.get());
    EXPECT_EQ(faked.read(talemo::net::messageOpsProvider), talemo::net::MessageOps(fake));
    EXPECT_FALSE(faked.exists(gatewayClientProvider));  // no real client is made
}

TEST_F(GatewayTest, TheConnectionProviderFollowsTheContainersClient) {
    server.control("/features", {{"features", {"ping"}}});
    std::shared_ptr<talemo::net::TokenSource> rest = tokens;
    auto container =
        std::make_unique<ProviderContainer>(std::vector{restClientProvider.overrideWithValue(rest)});
    const std::shared_ptr<GatewayClient> client = container->read(gatewayClientProvider);
    EXPECT_EQ(container->read(gatewayClientProvider), client);
    EXPECT_FALSE(client->wanted());  // made, not connected
    EXPECT_EQ(client->logTag(), "socket");
    EXPECT_TRUE(client->active());

    std::vector<GatewayConnectionState> seen;
    auto sub = container->listen(
        gatewayConnectionProvider,
        [&](const GatewayConnectionState*, const GatewayConnectionState& s) { seen.push_back(s); });
    EXPECT_FALSE(container->read(gatewayConnectionProvider).wanted);
    client->connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return container->read(gatewayConnectionProvider).ready; }));
    const auto current = container->read(gatewayConnectionProvider);
    EXPECT_TRUE(current.connected);
    EXPECT_FALSE(current.reconnecting);
    EXPECT_EQ(current.features, QSet<QString>{"ping"});
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(seen.front().wanted && !seen.front().connected && !seen.front().reconnecting);

    // A second ready with the same features changes nothing the provider's listeners would see.
    const auto before = seen.size();
    server.control("/push", {{"event", "gateway:ready"}, {"data", {{"features", {"ping"}}}}});
    ASSERT_TRUE(spinUntil([&] { return log.matching("socket gateway:ready").size() == 2; }));
    EXPECT_EQ(seen.size(), before);

    // Disposing the container disposes its client, which closes the connection.
    sub.close();
    container.reset();
    EXPECT_TRUE(client->disposed());
    EXPECT_TRUE(spinUntil([&] { return sockets().empty(); }));
}
