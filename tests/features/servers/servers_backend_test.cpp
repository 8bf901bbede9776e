// The servers controller over the development backend's servers model: the list in rail order, selecting a
// server, a live event, an arrangement confirmed and one refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/state/clock_provider.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/channel_layout.h"
#include "features/servers/member_page.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"

using namespace talemo;
using namespace talemo::servers;
using talemo::Json;

namespace {

class LiveConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

class ServersBackendTest : public test::OpsTest {
protected:
    void open() {
        test::OpsClient& client = connected();
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client.container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<LiveConnection>(); }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = "100"}});
        container->read(serversControllerProvider);
    }
    void TearDown() override {
        container.reset();
        test::OpsTest::TearDown();
    }
    ServersController& controller() { return container->read(serversControllerProvider.notifier()); }
    ServerMembersController& memberController() { return container->read(serverMembersProvider.notifier()); }
    ServerRolesController& roleController() { return container->read(serverRolesProvider.notifier()); }
    ServersState now() { return container->read(serversControllerProvider); }
    // The open server's whole detail (with its members and roles).
    DetailPtr detail() { return container->read(activeServerDetailProvider); }
    ServerMembersState members() { return container->read(serverMembersProvider); }
    MemberPageState page() { return container->read(memberPageProvider); }
    QStringList categoryOrder() {
        QStringList out;
        for (const auto& c : sortedCategories(*detail())) out.push_back(c.id);
        return out;
    }

    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(ServersBackendTest, ListSelectFollowAndArrange) {
    open();
    ASSERT_TRUE(test::runTask(controller().loadServers()));
    QStringList order;
    for (const auto& s : now().servers) order.push_back(s.id);
    EXPECT_EQ(order, (QStringList{"200", "320", "300", "310", "330", "340"}));

    test::runTask(controller().loadServerAndSelect("200"));
    ASSERT_TRUE(detail());
    EXPECT_EQ(detail()->id, "200");
    EXPECT_EQ(container->read(view::viewControllerProvider).channelId, QString("230"));
    EXPECT_EQ(detail()->members.size(), 50u);
    EXPECT_TRUE(page().hasMore(members()));
    test::runTask(container->read(memberPageProvider.notifier()).loadMore());
    EXPECT_EQ(page().ids.size(), 100u);

    // A live rename pushed by the backend, without "categoryId": the channel stays in its category.
    server().control(QStringLiteral("/push"), Json{{"event", "channel:updated"},
                                                   {"data",
                                                    {{"serverId", "200"},
                                                     {"id", "233"},
                                                     {"name", "lobby"},
                                                     {"type", "text"},
                                                     {"isPrivate", false},
                                                     {"position", 4}}}});
    ASSERT_TRUE(test::spinUntil([&] {
        for (const auto& c : container->read(serverChannelsProvider).channels) {
            if (c.id == "233") return c.name == "lobby";
        }
        return false;
    }));
    for (const auto& c : container->read(serverChannelsProvider).channels) {
        if (c.id == "233") {
            EXPECT_EQ(c.categoryId, QString("221"));
        }
    }

    EXPECT_EQ(categoryOrder(), (QStringList{"220", "221", "222", "223", "224", "225"}));
    test::runTask(container->read(serverChannelsProvider.notifier()).moveCategory("200", "221", 1));
    EXPECT_EQ(categoryOrder(), (QStringList{"220", "222", "221", "223", "224", "225"}));
    const Json world = server().query(QStringLiteral("/servers/world"));
    for (const Json& s : world["servers"]) {
        if (s["id"] != "200") continue;
        for (const Json& c : s["categories"]) {
            if (c["id"] == "221") {
                EXPECT_EQ(c["position"], 2);  // as the backend now has it
            }
        }
    }

    scriptError(QStringLiteral("channels:arrange"), QStringLiteral("Missing Permissions"));
    EXPECT_THROW(
        test::runTask(container->read(serverChannelsProvider.notifier()).moveCategory("200", "220", 2)),
        std::exception);
    EXPECT_EQ(categoryOrder(), (QStringList{"220", "222", "221", "223", "224", "225"}));
}
