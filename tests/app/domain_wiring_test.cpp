#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/domain_wiring.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/friends/friends_controller.h"
#include "features/servers/servers_controller.h"
#include "features/settings/settings_controller.h"
#include "features/view/view_controller.h"
#include "manual_clock.h"

namespace talemo::app {
namespace {

// A connection that stays offline: the controllers build without any traffic.
class OfflineConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

TEST(DomainWiringTest, EveryDomainControllerExistsAfterTheShellOpens) {
    QTemporaryDir folder;
    platform::Preferences prefs(std::make_shared<platform::PrefsFileStore>(folder.filePath("prefs.json")));
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    state::ProviderContainer container(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(fake),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OfflineConnection>(); }),
        settings::settingsPreferencesProvider.overrideWithValue(&prefs),
    });
    readDomainControllers(container);
    state::drainMicrotasks();
    for (const state::ProviderBase& provider : std::initializer_list<state::ProviderBase>{
             bootstrap::bootstrapControllerProvider, settings::settingsControllerProvider,
             view::viewControllerProvider, servers::serversControllerProvider,
             friends::friendsControllerProvider}) {
        EXPECT_TRUE(container.exists(provider)) << provider.name();
    }
}

}  // namespace
}  // namespace talemo::app
