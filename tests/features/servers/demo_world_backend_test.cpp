// The demo world of the development backend (`--seed`) with three signed-in demo accounts at once: each
// sees the servers they are in, rights are checked with the client's refusal texts, and what one account
// changes shows live in the servers state of another.
#include <gtest/gtest.h>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "core/json/snowflake.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/ops/member_results.gen.h"
#include "core/state/clock_provider.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"

using namespace talemo;
using namespace talemo::servers;

namespace {

const QString kAnna = QStringLiteral("25955942400012");
const QString kBoris = QStringLiteral("32818790400013");
const QString kVera = QStringLiteral("49723392000014");

class LiveConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

class DemoWorldBackend : public ::testing::Test {
protected:
    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server.start());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
    }
    void TearDown() override {
        containers.clear();
        clients.clear();
        test::spinFor(std::chrono::milliseconds(10));
    }

    // A gateway client signed in as a demo account (its password is the README's).
    test::OpsClient& signedIn(const char* name) {
        const QString token = server.demoAccessToken(QString::fromLatin1(name));
        auto tokens = std::make_shared<test::TestTokenSource>(token);
        net::GatewayClientOptions options{.active = false, .logTag = QStringLiteral("socket")};
        options.clock = &clock;
        options.networkWatch = &watch;
        clients.push_back(
            std::make_unique<test::OpsClient>(std::make_shared<net::GatewayClient>(tokens, options)));
        test::OpsClient& c = *clients.back();
        c.connect(token);
        EXPECT_TRUE(test::spinUntil([&] { return c.connected(); })) << name << ": no connection";
        return c;
    }
    // The servers state of an account, as its client keeps it.
    state::ProviderContainer& watching(test::OpsClient& client, const QString& userId) {
        containers.push_back(std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client.container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<LiveConnection>(); }),
        }));
        state::ProviderContainer& c = *containers.back();
        c.read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = userId}});
        c.read(serversControllerProvider);
        return c;
    }
    static QString refusalOf(QCoro::Task<net::MemberRef> task) {
        try {
            test::runTask(std::move(task));
        } catch (const net::GatewayException& e) {
            return e.message();
        }
        return {};
    }

    test::DevServer server;
    test::ManualClock clock;
    net::NetworkWatch watch;
    std::vector<std::unique_ptr<test::OpsClient>> clients;
    std::vector<std::unique_ptr<state::ProviderContainer>> containers;
};

}  // namespace

TEST_F(DemoWorldBackend, EachAccountSeesItsServersAndItsRights) {
    test::OpsClient& anna = signedIn("anna");
    test::OpsClient& vera = signedIn("vera");
    const auto servers = test::runTask(vera.servers().listServers());
    ASSERT_FALSE(servers.empty());
    EXPECT_EQ(servers.front().id, "200");
    EXPECT_EQ(servers.front().ownerId, kAnna);
    for (const auto& s : servers) EXPECT_FALSE(s.name.isEmpty());

    // Vera is a plain member; Boris moderates but may not act on the owner.
    EXPECT_EQ(refusalOf(vera.members().kickServerMember("200", "1001")), "Missing permission");
    test::OpsClient& boris = signedIn("boris");
    EXPECT_EQ(refusalOf(boris.members().kickServerMember("200", kAnna)),
              "You cannot act on the server owner");
    EXPECT_EQ(test::runTask(boris.members().kickServerMember("200", "1001")).userId, "1001");
    EXPECT_EQ(test::runTask(anna.members().listBans("200")).size(), 1u);
}

TEST_F(DemoWorldBackend, ADemoUsersIdReadsAsAJoinDateOfTheDemosYears) {
    // "Member since" is read from the user's id: the demo's ids carry their join time like real ones.
    test::OpsClient& vera = signedIn("vera");
    const auto servers = test::runTask(vera.servers().listServers());
    ASSERT_FALSE(servers.empty());
    const auto since = json::snowflakeTime(QString(servers.front().ownerId));
    ASSERT_TRUE(since.has_value());
    const QDate date = QDateTime::fromMSecsSinceEpoch(since->millisecondsSinceEpoch(), Qt::UTC).date();
    EXPECT_GE(date, QDate(2024, 1, 1));
    EXPECT_LT(date, QDate(2027, 1, 1));
}

TEST_F(DemoWorldBackend, ARoleGivenByTheOwnerShowsLiveForAnotherMember) {
    test::OpsClient& anna = signedIn("anna");
    test::OpsClient& boris = signedIn("boris");
    state::ProviderContainer& borisView = watching(boris, kBoris);
    ServersController& controller = borisView.read(serversControllerProvider.notifier());
    ASSERT_TRUE(test::runTask(controller.loadServers()));
    test::runTask(controller.loadServerAndSelect("200"));
    ASSERT_TRUE(borisView.read(activeServerDetailProvider));

    const contracts::RolePayload artists =
        test::runTask(anna.members().createRole("200", "Artists", QStringLiteral("#ff8800"), std::nullopt));
    test::runTask(anna.members().setMemberRoles("200", kVera, {"212", artists.id}));

    auto veraRoles = [&] {
        const DetailPtr s = borisView.read(activeServerDetailProvider);
        bool known = false;
        for (const auto& r : s->roles) known = known || r.name == "Artists";
        for (const auto& m : s->members) {
            if (m.id == kVera)
                return known && std::find(m.roleIds.begin(), m.roleIds.end(), artists.id) != m.roleIds.end();
        }
        return false;
    };
    EXPECT_TRUE(test::spinUntil(veraRoles)) << "Boris's client does not show Vera's new role";
}
