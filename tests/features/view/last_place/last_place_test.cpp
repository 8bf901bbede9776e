// The last place: its stored form and tolerant decoding, recording as the view changes, the one restore after
// the start (and when it is skipped or the place is gone), sign-out and wiping an account.
#include "features/shell/last_place/last_place_keeper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/home_coin.h"
#include "features/shell/last_place/last_place.h"
#include "features/shell/last_place/last_place_store.h"
#include "features/view/view_controller.h"
#include "fixed_connection.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::shell;
using namespace talemo::view;

namespace {

TEST(LastPlace, DecodesTolerantly) {
    const LastPlace dm{.u = "A", .dm = "D"};
    const LastPlace server{.u = "A", .s = "S"};
    const LastPlace channel{.u = "A", .s = "S", .c = "C"};
    const std::vector<std::pair<std::optional<QString>, std::optional<LastPlace>>> cases{
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"{not json", std::nullopt},
        {"[]", std::nullopt},
        {R"("text")", std::nullopt},
        {R"({"dm":"D"})", std::nullopt},
        {R"({"u":"","dm":"D"})", std::nullopt},
        {R"({"u":7,"dm":"D"})", std::nullopt},
        {R"({"u":"A"})", std::nullopt},
        {R"({"u":"A","dm":"","s":""})", std::nullopt},
        {R"({"u":"A","dm":5,"s":true})", std::nullopt},
        {R"({"u":"A","dm":"D"})", dm},
        {R"({"u":"A","dm":"D","s":"S","c":"C"})", dm},
        {R"({"u":"A","dm":"","s":"S"})", server},
        {R"({"u":"A","s":"S","c":""})", server},
        {R"({"u":"A","s":"S","c":3})", server},
        {R"({"c":"C","s":"S","u":"A"})", channel},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.value_or("<none>").toStdString());
        EXPECT_EQ(LastPlace::decode(text), expected);
    }
}

TEST(LastPlace, StoredFormAndTextForm) {
    const std::vector<std::tuple<LastPlace, const char*, const char*>> cases{
        {{.u = "A", .dm = "D"}, R"({"u":"A","dm":"D"})", "dm"},
        {{.u = "A", .s = "S"}, R"({"u":"A","s":"S"})", "server"},
        {{.u = "A", .s = "S", .c = "C"}, R"({"u":"A","s":"S","c":"C"})", "channel"},
    };
    for (const auto& [place, stored, kind] : cases) {
        EXPECT_EQ(place.toJsonText(), QString(stored));
        EXPECT_EQ(place.toString(), QString(kind));
        EXPECT_EQ(LastPlace::decode(place.toJsonText()), place);
    }
}

// The stored text in memory, with failures on demand.
class MemoryStore final : public LastPlaceStore {
public:
    QCoro::Task<std::optional<QString>> read() override {
        if (failReads) throw std::runtime_error("disk gone");
        // A copy: QCoro's return_value moves from any lvalue it is given, members included.
        const std::optional<QString> stored = text;
        co_return stored;
    }
    QCoro::Task<> write(QString next) override {
        ops.push_back("write " + next);
        if (failWrites > 0) {
            --failWrites;
            throw std::runtime_error("disk full");
        }
        text = next;
        co_return;
    }
    QCoro::Task<> remove() override {
        ops.push_back("remove");
        text.reset();
        co_return;
    }

    std::optional<QString> text;
    QStringList ops;
    bool failReads = false;
    int failWrites = 0;
};

class CountingHomeCoin final : public shell::HomeCoin {
public:
    using HomeCoin::HomeCoin;
    std::optional<QString> defaultDm() const override {
        ++asked;
        return std::nullopt;
    }
    mutable int asked = 0;
};

Json channelJson(const char* id, const char* type) {
    return Json{{"id", id}, {"name", id}, {"type", type}, {"isPrivate", false}, {"position", 0}};
}

class LastPlaceKeeperTest : public ::testing::Test {
protected:
    // Preloads `stored` as the start-up does, then makes the account's container with `account` signed in.
    // Without `preload`, the keeper takes what an earlier preload left.
    void start(std::optional<QString> stored, std::optional<QString> account, bool connected = false,
               bool preload = true) {
        store->text = std::move(stored);
        if (preload) test::runTask(LastPlaceKeeper::preload(store));
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            lastPlaceStoreProvider.overrideWithValue(store),
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [connected] { return std::make_shared<test::FixedConnection>(connected); }),
            shell::homeCoinProvider.overrideWith([](state::Ref& ref) -> std::shared_ptr<shell::HomeCoin> {
                return std::make_shared<CountingHomeCoin>(ref);
            }),
        });
        if (account) signIn(*account);
        keeper();
        state::drainMicrotasks();
    }
    void signIn(const QString& id) {
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{id}});
    }
    void signOut(accounts::SignOutKind kind) {
        container->read(accounts::authControllerProvider.notifier()).setState({.lastSignOut = kind});
        state::drainMicrotasks();
    }
    void dmsLoaded(std::vector<const char*> ids) {
        std::vector<contracts::DmPayload> dms;
        for (const char* id : ids) {
            dms.push_back(contracts::DmPayload::fromJson(Json{
                {"conversationId", id}, {"user", {{"id", "2"}, {"username", "f"}, {"displayName", "F"}}}}));
        }
        auto& friends = container->read(friends::friendsControllerProvider.notifier());
        friends.setState({.dms = std::move(dms), .dmsLoads = friends.state().dmsLoads + 1});
        state::drainMicrotasks();
    }
    void serversListed(std::vector<const char*> ids) {
        std::vector<contracts::ServerPayload> list;
        for (const char* id : ids) {
            list.push_back(
                contracts::ServerPayload::fromJson(Json{{"id", id}, {"name", id}, {"ownerId", "1"}}));
        }
        container->read(servers::serversControllerProvider.notifier())
            .setState({.servers = std::move(list), .listed = true});
        state::drainMicrotasks();
    }
    LastPlaceKeeper& keeper() { return container->read(lastPlaceKeeperProvider.notifier()); }
    ViewController& view() { return container->read(viewControllerProvider.notifier()); }
    ViewState viewNow() { return container->read(viewControllerProvider); }
    CountingHomeCoin& homeCoin() {
        return static_cast<CountingHomeCoin&>(*container->read(shell::homeCoinProvider));
    }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(LastPlaceKeeperTest, ADirectChatOfTheSameAccountReopensAfterTheFirstLoad) {
    start(R"({"u":"A","dm":"D"})", "A");
    EXPECT_EQ(container->read(lastPlaceKeeperProvider), (LastPlace{.u = "A", .dm = "D"}));
    EXPECT_EQ(viewNow().view, AppView::homeFriends);
    dmsLoaded({"X", "D"});
    EXPECT_EQ(viewNow().dmId, QString("D"));
    EXPECT_TRUE(log.has("lastPlace.opened: dm"));
    // What is stored already says so: nothing is written.
    EXPECT_EQ(store->ops, QStringList{});
    view().openFriends();
    EXPECT_EQ(store->ops, QStringList{"remove"});
}

TEST_F(LastPlaceKeeperTest, APlaceOfAnotherAccountIsNotRestoredAndIsReplaced) {
    start(R"({"u":"A","dm":"D"})", "B");
    EXPECT_EQ(container->read(lastPlaceKeeperProvider), std::nullopt);
    // B's first recording (the friends home has no place) removes A's place.
    EXPECT_EQ(store->ops, QStringList{"remove"});
    dmsLoaded({"D"});
    EXPECT_EQ(viewNow().view, AppView::homeFriends);
    EXPECT_FALSE(log.contains("lastPlace.opened"));
    view().selectServer("S2", QString("C2"));
    EXPECT_EQ(store->text, QString(R"({"u":"B","s":"S2","c":"C2"})"));
}

TEST_F(LastPlaceKeeperTest, AServerPlaceLoadsTheServerWithItsChannelPreferred) {
    fake->reply("server:get",
                Json{{"id", "S"},
                     {"name", "S"},
                     {"ownerId", "1"},
                     {"channels", Json::array({channelJson("T", "text"), channelJson("C", "text")})}});
    start(R"({"u":"A","s":"S","c":"C"})", "A", true);
    dmsLoaded({});
    EXPECT_EQ(fake->payloads("server:get").size(), 0u);
    serversListed({"S"});
    EXPECT_TRUE(log.has("lastPlace.opened: channel"));
    ASSERT_TRUE(test::spinUntil([&] { return viewNow().view == AppView::server; }));
    EXPECT_EQ(viewNow().serverId, QString("S"));
    EXPECT_EQ(viewNow().channelId, QString("C"));
    EXPECT_EQ(fake->payloads("server:join").size(), 1u);
}

TEST_F(LastPlaceKeeperTest, WithoutAConnectionTheServerOpensWithoutAChannel) {
    start(R"({"u":"A","s":"S","c":"C"})", "A");
    serversListed({"S"});
    EXPECT_EQ(viewNow().serverId, QString("S"));
    EXPECT_EQ(viewNow().channelId, std::nullopt);
    EXPECT_EQ(store->text, QString(R"({"u":"A","s":"S"})"));
}

TEST_F(LastPlaceKeeperTest, MovingElsewhereBeforeTheDataArrivesSkipsTheRestore) {
    start(R"({"u":"A","s":"S","c":"C"})", "A");
    view().selectServer("S2", QString("C9"));
    EXPECT_TRUE(log.has("lastPlace.skipped: the window is elsewhere"));
    EXPECT_EQ(store->text, QString(R"({"u":"A","s":"S2","c":"C9"})"));
    serversListed({"S", "S2"});
    EXPECT_EQ(viewNow().serverId, QString("S2"));
    EXPECT_FALSE(log.contains("lastPlace.opened"));
}

TEST_F(LastPlaceKeeperTest, APlaceThatIsGoneLetsTheHomeCoinChoose) {
    start(R"({"u":"A","s":"S","c":"C"})", "A");
    homeCoin();  // the shell made it already
    serversListed({"S2"});
    EXPECT_TRUE(log.has("lastPlace.gone: channel"));
    EXPECT_EQ(homeCoin().asked, 1);
    // The stored value now reflects the current view (the friends home: no place).
    EXPECT_EQ(store->text, std::nullopt);
    EXPECT_EQ(store->ops, QStringList{"remove"});
}

TEST_F(LastPlaceKeeperTest, AGoneDirectChatWithoutAHomeCoinMakesNone) {
    start(R"({"u":"A","dm":"D"})", "A");
    dmsLoaded({"X"});
    EXPECT_TRUE(log.has("lastPlace.gone: dm"));
    EXPECT_FALSE(container->exists(shell::homeCoinProvider));
}

TEST_F(LastPlaceKeeperTest, ADirectChatNotInTheListRecordsNoPlace) {
    start(R"({"u":"A","s":"S"})", "A");
    view().selectDm("D");
    EXPECT_EQ(container->read(lastPlaceKeeperProvider), std::nullopt);
    EXPECT_EQ(store->text, std::nullopt);
    dmsLoaded({"D"});
    view().selectDm("E");
    view().selectDm("D");
    EXPECT_EQ(store->text, QString(R"({"u":"A","dm":"D"})"));
}

TEST_F(LastPlaceKeeperTest, AnExplicitSignOutRemovesThePlaceALostSessionKeepsIt) {
    for (const auto kind : {accounts::SignOutKind::explicitSignOut, accounts::SignOutKind::sessionLost}) {
        SCOPED_TRACE(static_cast<int>(kind));
        store->ops.clear();
        start(std::nullopt, "A");
        view().selectServer("S", QString("C"));
        ASSERT_EQ(store->text, QString(R"({"u":"A","s":"S","c":"C"})"));
        signOut(kind);
        EXPECT_EQ(store->text.has_value(), kind != accounts::SignOutKind::explicitSignOut);
        EXPECT_EQ(container->read(lastPlaceKeeperProvider).has_value(),
                  kind != accounts::SignOutKind::explicitSignOut);
    }
}

TEST_F(LastPlaceKeeperTest, AResetViewHaltsRecordingUntilTheAccountChanges) {
    start(std::nullopt, "A");
    view().selectServer("S", QString("C"));
    view().resetForAccount();
    view().selectServer("S2");
    EXPECT_EQ(store->text, QString(R"({"u":"A","s":"S","c":"C"})"));
    // Another account signs in while the container lives: its view is recorded, nothing is restored.
    signIn("B");
    state::drainMicrotasks();
    EXPECT_EQ(store->text, QString(R"({"u":"B","s":"S2"})"));
}

TEST_F(LastPlaceKeeperTest, StoreFailuresAreLoggedAndTheChainGoesOn) {
    start(std::nullopt, "A");
    store->failWrites = 1;
    view().selectServer("S", QString("C"));
    view().selectServer("S", QString("C2"));
    EXPECT_TRUE(log.has("lastPlace.write.failed: disk full"));
    EXPECT_EQ(store->text, QString(R"({"u":"A","s":"S","c":"C2"})"));
}

TEST_F(LastPlaceKeeperTest, AFailedPreloadRestoresNothingAndTheFirstRecordingWrites) {
    store->failReads = true;
    start(R"({"u":"A","dm":"D"})", "A");
    EXPECT_TRUE(log.has("lastPlace.preload: disk gone"));
    EXPECT_EQ(container->read(lastPlaceKeeperProvider), std::nullopt);
    // Not known to be in sync: the friends home's "no place" is written out.
    EXPECT_EQ(store->ops, QStringList{"remove"});
}

TEST_F(LastPlaceKeeperTest, WipingAnAccountRemovesOnlyItsPlace) {
    store->text = QString(R"({"u":"A","dm":"D"})");
    ASSERT_EQ(store->text, QString(R"({"u":"A","dm":"D"})"));
    test::runTask(removeAccountLastPlace(store, "B"));
    EXPECT_EQ(store->text, QString(R"({"u":"A","dm":"D"})")) << store->ops.join(";").toStdString();
    test::runTask(removeAccountLastPlace(store, "A"));
    EXPECT_EQ(store->text, std::nullopt);

    // A preloaded place of the wiped account is forgotten before any keeper takes it.
    store->text = QString(R"({"u":"A","dm":"D"})");
    test::runTask(LastPlaceKeeper::preload(store));
    store->text = QString(R"({"u":"B","dm":"E"})");
    test::runTask(removeAccountLastPlace(store, "A"));
    EXPECT_EQ(store->text, QString(R"({"u":"B","dm":"E"})"));
    start(std::nullopt, "A", false, false);
    EXPECT_EQ(container->read(lastPlaceKeeperProvider), std::nullopt);
}
