// The bootstrap controller on the container's real gateway client and the development backend: the
// handshake's feature list decides between the snapshot and the fallback.
#include <nlohmann/json.hpp>

#include "../../core/net/gateway_test_support.h"
#include "core/contracts/bootstrap.gen.h"
#include "core/net/net_providers.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/bootstrap/bootstrap_controller.h"

using talemo::Json;
using namespace talemo;
using namespace talemo::bootstrap;
using namespace talemo::test;

namespace {

class BootstrapBackendTest : public GatewayTest {
protected:
    void startContainer() {
        std::shared_ptr<net::TokenSource> rest = tokens;
        container = std::make_unique<state::ProviderContainer>(
            std::vector{net::restClientProvider.overrideWithValue(rest)});
        subscription = container->listen(bootstrapControllerProvider,
                                         [this](const BootstrapState*, const BootstrapState& next) {
                                             if (next.snapshot) applied.push_back(next.snapshot->serverTs);
                                         });
        container->read(net::gatewayClientProvider)->connect(tokens->token);
    }
    bool settlesAt(BootstrapPhase phase, int epoch) {
        return spinUntil([&] {
            const BootstrapState now = container->read(bootstrapControllerProvider);
            return now.phase == phase && now.epoch == epoch;
        });
    }
    void TearDown() override {
        subscription.close();
        container.reset();
        GatewayTest::TearDown();
    }

    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription subscription;
    std::vector<std::int64_t> applied;
};

}  // namespace

TEST_F(BootstrapBackendTest, AServerWithTheSnapshotHandsItOutOnce) {
    server.control("/features", {{"features", {"bootstrap"}}});
    const Json snapshot{{"me", {{"id", "1"}, {"username", "u"}, {"displayName", "U"}}},
                        {"privacy", Json::object()},
                        {"serverTs", 1'700'000'000'000}};
    server.control("/script", {{"event", "bootstrap:ready"}, {"reply", {{"ok", true}, {"data", snapshot}}}});
    startContainer();
    ASSERT_TRUE(settlesAt(BootstrapPhase::ready, 1));
    EXPECT_EQ(applied, std::vector<std::int64_t>{1'700'000'000'000});
    EXPECT_EQ(received("bootstrap:ready").size(), 1u);
    EXPECT_EQ(log.matching("bootstrap ready epoch=1 ").size(), 1);
}

TEST_F(BootstrapBackendTest, AServerWithoutTheSnapshotFallsBackAfterItsHandshake) {
    server.control("/features", {{"features", {"ping"}}});
    startContainer();
    ASSERT_TRUE(settlesAt(BootstrapPhase::fallback, 1));
    EXPECT_TRUE(log.has("bootstrap handshake epoch=1: gateway has no snapshot → fallback"));
    EXPECT_TRUE(received("bootstrap:ready").empty());
    EXPECT_TRUE(applied.empty());
}
