// The remembered coin faces: what a stored value restores for which user, how the remembered server
// follows the server list, and which changes are written.
#include "features/shell/mobile_coins.h"

#include <gtest/gtest.h>

#include "core/contracts/server.gen.h"
#include "features/servers/servers_controller.h"
#include "shell_fixture.h"

using namespace talemo;
using namespace talemo::shell;

namespace {

contracts::ServerPayload serverOf(const char* id, const char* name,
                                  std::optional<QString> icon = std::nullopt) {
    contracts::ServerPayload s;
    s.id = QString::fromLatin1(id);
    s.name = QString::fromLatin1(name);
    s.iconId = std::move(icon);
    return s;
}

}  // namespace

TEST(MobileCoinsRestore, StoredValuesRestoreOnlyWhatTheyValidlyHold) {
    struct Case {
        const char* name;
        const char* stored;
        std::optional<MobileCoinsState> expected;
    };
    const MobileOrel orel{"s1", "One", std::nullopt};
    const std::vector<Case> cases = {
        {"no value", nullptr, std::nullopt},
        {"not JSON", "{oops", std::nullopt},
        {"JSON but not an object", "[1]", std::nullopt},
        {"another user's value", R"({"userId":"other","personal":"safes"})", std::nullopt},
        {"a side that is not one", R"({"userId":"me","personal":"photos"})", MobileCoinsState{}},
        {"favourites", R"({"userId":"me","personal":"favorites"})",
         MobileCoinsState{PersonalSide::favorites}},
        {"onServer without a valid server",
         R"({"userId":"me","personal":"safes","orel":{"id":"s1"},"onServer":true})",
         MobileCoinsState{PersonalSide::safes}},
        {"a remembered server shown",
         R"({"userId":"me","orel":{"id":"s1","name":"One","iconId":7},"onServer":true})",
         MobileCoinsState{PersonalSide::chats, 0, orel, true}},
        {"onServer that is not true", R"({"userId":"me","orel":{"id":"s1","name":"One"},"onServer":"yes"})",
         MobileCoinsState{PersonalSide::chats, 0, orel, false}},
    };
    for (const Case& c : cases) {
        const std::optional<QString> text =
            c.stored ? std::optional<QString>(QString::fromUtf8(c.stored)) : std::nullopt;
        EXPECT_EQ(restoreMobileCoins(decodeMobileCoins(text), QStringLiteral("me")), c.expected) << c.name;
    }
}

TEST(MobileCoinsReconcile, TheRememberedServerFollowsTheListOnlyWhenItIsComplete) {
    MobileCoinsState state;
    state.orel = MobileOrel{"s1", "One", std::nullopt};
    state.onServer = true;
    const json::List<contracts::ServerPayload> without({serverOf("s2", "Two")});
    EXPECT_EQ(reconcileMobileCoins(state, without, false), state);
    const MobileCoinsState forgotten = reconcileMobileCoins(state, without, true);
    EXPECT_FALSE(forgotten.orel);
    EXPECT_FALSE(forgotten.onServer);
    const json::List<contracts::ServerPayload> renamed({serverOf("s1", "Uno", QStringLiteral("icon"))});
    const MobileCoinsState fresh = reconcileMobileCoins(state, renamed, false);
    EXPECT_EQ(fresh.orel, (MobileOrel{"s1", "Uno", QStringLiteral("icon")}));
    EXPECT_TRUE(fresh.onServer);
}

class MobileCoinsTest : public ::testing::Test {
protected:
    void start(const char* stored) {
        if (stored) prefs.prefs->setText(QString::fromLatin1(kMobileCoinsKey), QString::fromUtf8(stored));
        writesBefore = prefs.store->writes;
        fixture = std::make_unique<test::ContainerFixture>(test::shellOverrides(prefs));
    }
    MobileCoins& coins() { return fixture->container->read(mobileCoinsProvider.notifier()); }
    std::optional<Json> stored() {
        return decodeMobileCoins(prefs.prefs->text(QString::fromLatin1(kMobileCoinsKey)));
    }
    int writes() const { return prefs.store->writes - writesBefore; }

    test::ShellPrefs prefs;
    std::unique_ptr<test::ContainerFixture> fixture;
    int writesBefore = 0;
};

TEST_F(MobileCoinsTest, ChangesThatChangeNothingWriteNothingAndFlipsTurnAround) {
    start(R"({"userId":"me","personal":"chats"})");
    EXPECT_EQ(coins().state().personal, PersonalSide::chats);
    coins().setPersonal(PersonalSide::chats, true);
    coins().flipServers();  // no remembered server
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(coins().state().serverFlips, 0);

    for (int i = 0; i < 3; ++i) coins().flipPersonal();
    EXPECT_EQ(coins().state().personal, PersonalSide::chats);
    EXPECT_EQ(coins().state().personalFlips, 3);
    EXPECT_EQ(writes(), 3);

    coins().setPersonal(PersonalSide::safes, false);
    EXPECT_EQ(coins().state().personalFlips, 3);
    const Json written = *stored();
    EXPECT_EQ(written["v"], 1);
    EXPECT_EQ(written["userId"], "me");
    EXPECT_EQ(written["personal"], "safes");
    EXPECT_EQ(written["onServer"], false);
    EXPECT_FALSE(written.contains("orel"));
    EXPECT_FALSE(written.contains("personalFlips"));
}

TEST_F(MobileCoinsTest, AnotherUsersValueRestoresNothingAndARenamedServerIsWritten) {
    start(R"({"userId":"other","personal":"safes"})");
    EXPECT_EQ(coins().state(), MobileCoinsState{});
    coins().remember(serverOf("s1", "One"), true);
    EXPECT_EQ((*stored())["userId"], "me");

    auto& servers = fixture->container->read(servers::serversControllerProvider.notifier());
    servers.applyServers({serverOf("s1", "Uno")});
    EXPECT_EQ(coins().state().orel->name, QStringLiteral("Uno"));
    EXPECT_EQ((*stored())["orel"]["name"], "Uno");
}

TEST_F(MobileCoinsTest, SigningOutShowsTheDefaultsAndAnotherUserGetsTheirOwn) {
    start(R"({"userId":"me","personal":"favorites"})");
    EXPECT_EQ(coins().state().personal, PersonalSide::favorites);
    auto& auth = fixture->container->read(accounts::authControllerProvider.notifier());
    auth.setState({});
    state::drainMicrotasks();
    EXPECT_EQ(coins().state(), MobileCoinsState{});
    auth.setState({.user = accounts::AuthUser{QStringLiteral("me")}});
    state::drainMicrotasks();
    EXPECT_EQ(coins().state().personal, PersonalSide::favorites);
}
