// The machines of a server on the in-process gateway: the list and its events, the newest list answer
// winning with the events seen meanwhile applied over it, rights that change either way, lending with its
// roll-back, and the right to manage while the server detail is unknown.

#include "features/control/machines/server_machines.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/machines/machine_rights.h"
#include "features/servers/servers_controller.h"
#include "machines_fixture.h"
#include "run_task.h"

namespace talemo::control {
namespace {

using test_support::machineJson;
using test_support::MachinesTest;
using namespace std::chrono_literals;

class ServerMachinesTest : public MachinesTest {
protected:
    void open(std::optional<QString> controlId = std::nullopt) {
        key = {QStringLiteral("s1"), controlId};
        hold(serverMachinesProvider(key));
        spin();
    }
    MachinesState list() { return container->read(serverMachinesProvider(key)); }
    ServerMachines& machines() { return container->read(serverMachinesProvider(key).notifier()); }
    QStringList names() {
        QStringList out;
        for (const auto& m : list().machines) out << m.name;
        return out;
    }
    QStringList controlsOf(const char* id) {
        QStringList out;
        const MachinesState shown = list();
        const auto* m = shown.byId(QLatin1String(id));
        if (m && m->controls)
            for (const auto& c : *m->controls) out << c;
        return out;
    }
    ServerMachinesKey key;
};

Json listOf(std::vector<Json> machines) {
    Json list = Json::array();
    for (auto& m : machines) list.push_back(m);
    return Json{{"machines", list}};
}

TEST_F(ServerMachinesTest, LoadsTheListAndAsksWithTheControlOnlyWhenNarrowed) {
    fake->reply(QStringLiteral("control:machine:list"), listOf(std::vector<Json>{machineJson("a1", "alpha")}),
                {.times = 0});
    open();
    EXPECT_FALSE(list().loading);
    EXPECT_TRUE(list().loaded);
    EXPECT_EQ(names(), QStringList{QStringLiteral("alpha")});
    const auto sent = fake->payloads(QStringLiteral("control:machine:list"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].contains("controlId"));
}

TEST_F(ServerMachinesTest, EventsOfAnotherServerChangeNothing) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha")}));
    open();
    Json other = machineJson("a2", "beta");
    other["serverId"] = "s2";
    fake->push(QStringLiteral("control:machine:updated"), other);
    fake->push(QStringLiteral("control:machine:removed"), Json{{"serverId", "s2"}, {"agentId", "a1"}});
    spin();
    EXPECT_EQ(names(), QStringList{QStringLiteral("alpha")});
}

TEST_F(ServerMachinesTest, APairedMachineBeforeTheFirstAnswerShowsAndTheAnswerReplacesIt) {
    fake->reply(QStringLiteral("control:machine:list"), listOf(std::vector<Json>{machineJson("a1", "alpha")}),
                {.delay = 500ms});
    open();
    fake->push(QStringLiteral("control:machine:paired"),
               Json{{"serverId", "s1"}, {"code", "X"}, {"machine", machineJson("a9", "new")}});
    spin();
    EXPECT_TRUE(list().loaded);
    EXPECT_EQ(names(), QStringList{QStringLiteral("new")});
    advance(600ms);
    // The pairing arrived while the list was asked: it is applied again over the answer.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("alpha"), QStringLiteral("new")}));
}

TEST_F(ServerMachinesTest, ANarrowedListDropsAMachineNoLongerLentAndKeepsOneWithoutControls) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha", {{"controls", {"c1"}}}),
                                         machineJson("a2", "beta")}));
    open(QStringLiteral("c1"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    fake->push(QStringLiteral("control:machine:updated"), machineJson("a1", "alpha", {{"controls", {"c2"}}}));
    fake->push(QStringLiteral("control:machine:updated"), machineJson("a3", "gamma"));
    spin();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:list"))[0]["controlId"], "c1");
}

TEST_F(ServerMachinesTest, LastAndRemovedEventsChangeOnlyTheirMachine) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha"), machineJson("a2", "beta")}));
    open();
    fake->push(QStringLiteral("control:machine:last"),
               Json{{"serverId", "s1"},
                    {"agentId", "a2"},
                    {"last", test_support::sampleJson("2027-01-01T00:00:00Z", 42)}});
    spin();
    const MachinesState shown = list();
    ASSERT_TRUE(shown.byId(QStringLiteral("a2"))->last);
    EXPECT_EQ(shown.byId(QStringLiteral("a2"))->last->cpu.toDouble(), 42);
    EXPECT_FALSE(shown.byId(QStringLiteral("a1"))->last);
    fake->push(QStringLiteral("control:machine:removed"), Json{{"serverId", "s1"}, {"agentId", "a1"}});
    spin();
    EXPECT_EQ(names(), QStringList{QStringLiteral("beta")});
}

// An older list answer that arrives after a newer one no longer replaces it.
TEST_F(ServerMachinesTest, OnlyTheNewestListAnswerCounts) {
    fake->reply(QStringLiteral("control:machine:list"), listOf(std::vector<Json>{machineJson("a1", "old")}),
                {.delay = 900ms});
    fake->reply(QStringLiteral("control:machine:list"), listOf(std::vector<Json>{machineJson("a1", "new")}),
                {.delay = 100ms});
    open();
    state::spawn(machines().refresh());
    advance(200ms);
    EXPECT_EQ(names(), QStringList{QStringLiteral("new")});
    advance(1000ms);
    EXPECT_EQ(names(), QStringList{QStringLiteral("new")});
}

TEST_F(ServerMachinesTest, EventsDuringAListRequestSurviveItsAnswer) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha"), machineJson("a2", "beta")}));
    open();
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha"), machineJson("a2", "beta")}),
                {.delay = 500ms});
    state::spawn(machines().refresh());
    spin();
    fake->push(QStringLiteral("control:machine:removed"), Json{{"serverId", "s1"}, {"agentId", "a2"}});
    fake->push(QStringLiteral("control:machine:updated"), machineJson("a1", "renamed"));
    spin();
    advance(600ms);
    EXPECT_EQ(names(), QStringList{QStringLiteral("renamed")});
}

// A change of rights is asked again: a refusal empties the list as forbidden; a later grant brings it back.
TEST_F(ServerMachinesTest, AccessEventsAskAgainAndAGrantBringsTheListBack) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha")}));
    open();
    fake->refuse(QStringLiteral("control:machine:list"),
                 QStringLiteral("control:machine:list: control_forbidden"));
    fake->push(QStringLiteral("control:machine:access"), Json{{"serverId", "s1"}});
    spin();
    EXPECT_EQ(list().failure, MachinesFailure::forbidden);
    EXPECT_TRUE(list().machines.empty());
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha")}));
    fake->push(QStringLiteral("control:machine:access"), Json{{"serverId", "s1"}});
    spin();
    EXPECT_FALSE(list().failure);
    EXPECT_EQ(names(), QStringList{QStringLiteral("alpha")});
}

TEST_F(ServerMachinesTest, AFailedListKeepsTheMachinesAndEachReconnectionAsksAgain) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha")}));
    open();
    fake->refuse(QStringLiteral("control:machine:list"),
                 QStringLiteral("control:machine:list: control_disabled"));
    setConnected(false);
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:list")).size(), 1u);
    setConnected(true);
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:list")).size(), 2u);
    EXPECT_EQ(list().failure, MachinesFailure::disabled);
    EXPECT_EQ(names(), QStringList{QStringLiteral("alpha")});
    EXPECT_FALSE(list().loading);
}

TEST_F(ServerMachinesTest, ARefusedLendingPutsBackTheControlsAndThrows) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha", {{"controls", {"c1"}}})}));
    open();
    fake->refuse(QStringLiteral("control:machine:controls"), QStringLiteral("control_forbidden"),
                 {.delay = 100ms});
    std::exception_ptr failure;
    state::spawn([](ServerMachines& m, std::exception_ptr* out) -> QCoro::Task<> {
        try {
            const QStringList ids{QStringLiteral("c1"), QStringLiteral("c2")};
            co_await m.giveTo(QStringLiteral("a1"), ids);
        } catch (...) {
            *out = std::current_exception();
        }
    }(machines(), &failure));
    spin();
    EXPECT_EQ(controlsOf("a1"), (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
    advance(200ms);
    EXPECT_TRUE(failure);
    EXPECT_EQ(controlsOf("a1"), QStringList{QStringLiteral("c1")});
}

// The roll-back of a refused lending touches only the controls, and not when a later change moved them.
TEST_F(ServerMachinesTest, ARollBackKeepsWhatArrivedMeanwhile) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha", {{"controls", {"c1"}}})}));
    open();
    fake->refuse(QStringLiteral("control:machine:controls"), QStringLiteral("control_forbidden"),
                 {.delay = 100ms});
    state::spawn([](ServerMachines& m) -> QCoro::Task<> {
        try {
            const QStringList ids;
            co_await m.giveTo(QStringLiteral("a1"), ids);
        } catch (...) {
        }
    }(machines()));
    spin();
    fake->push(QStringLiteral("control:machine:updated"),
               machineJson("a1", "renamed", {{"controls", Json::array()}}));
    spin();
    advance(200ms);
    EXPECT_EQ(names(), QStringList{QStringLiteral("renamed")});
    fake->push(QStringLiteral("control:machine:updated"),
               machineJson("a1", "renamed", {{"controls", {"c3"}}}));
    spin();
    fake->refuse(QStringLiteral("control:machine:controls"), QStringLiteral("control_forbidden"),
                 {.delay = 100ms});
    state::spawn([](ServerMachines& m) -> QCoro::Task<> {
        try {
            const QStringList ids{QStringLiteral("c1")};
            co_await m.giveTo(QStringLiteral("a1"), ids);
        } catch (...) {
        }
    }(machines()));
    spin();
    fake->push(QStringLiteral("control:machine:updated"),
               machineJson("a1", "renamed", {{"controls", {"c9"}}}));
    spin();
    advance(200ms);
    EXPECT_EQ(controlsOf("a1"), QStringList{QStringLiteral("c9")});
}

// Two switches flipped at once: the second waits for the first and builds its set from the machine as it
// is then, so the first one's failure does not come back with the second.
TEST_F(ServerMachinesTest, TwoFlipsRunOneAfterTheOtherFromTheCurrentMachine) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha", {{"controls", Json::array()}})}));
    open();
    fake->refuse(QStringLiteral("control:machine:controls"), QStringLiteral("control_forbidden"),
                 {.delay = 100ms});
    fake->replyBy(QStringLiteral("control:machine:controls"),
                  [](const Json& p) {
                      return machineJson("a1", "alpha", {{"controls", p["controlIds"]}});
                  },
                  {.delay = 100ms});
    const QStringList order{QStringLiteral("c1"), QStringLiteral("c2")};
    int failures = 0;
    machines().lend(QStringLiteral("a1"), QStringLiteral("c1"), true, order,
                    [&](std::exception_ptr) { ++failures; });
    machines().lend(QStringLiteral("a1"), QStringLiteral("c2"), true, order,
                    [&](std::exception_ptr) { ++failures; });
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:controls")).size(), 1u);
    advance(150ms);
    advance(150ms);
    const auto sent = fake->payloads(QStringLiteral("control:machine:controls"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["controlIds"], Json::array({"c1"}));
    EXPECT_EQ(sent[1]["controlIds"], Json::array({"c2"}));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(controlsOf("a1"), QStringList{QStringLiteral("c2")});
    EXPECT_FALSE(machines().lending(QStringLiteral("a1")));
}

TEST_F(ServerMachinesTest, ASetLeavesOutIdsThatAreNotControlsOfTheServer) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha", {{"controls", {"gone", "c2"}}})}));
    open();
    fake->replyBy(QStringLiteral("control:machine:controls"), [](const Json& p) {
        return machineJson("a1", "alpha", {{"controls", p["controlIds"]}});
    });
    machines().lend(QStringLiteral("a1"), QStringLiteral("c1"), true,
                    {QStringLiteral("c1"), QStringLiteral("c2")}, {});
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:controls"))[0]["controlIds"],
              Json::array({"c1", "c2"}));
}

TEST_F(ServerMachinesTest, RenameAndRemoveChangeTheListFromTheAnswers) {
    fake->reply(QStringLiteral("control:machine:list"),
                listOf(std::vector<Json>{machineJson("a1", "alpha"), machineJson("a2", "beta")}));
    open();
    fake->reply(QStringLiteral("control:machine:rename"), machineJson("a1", "omega"));
    fake->reply(QStringLiteral("control:machine:remove"), Json::object());
    test::runTask(machines().rename(QStringLiteral("a1"), QStringLiteral("omega")));
    test::runTask(machines().remove(QStringLiteral("a2"), QStringLiteral("beta")));
    EXPECT_EQ(names(), QStringList{QStringLiteral("omega")});
    EXPECT_EQ(fake->payloads(QStringLiteral("control:machine:remove"))[0],
              (Json{{"agentId", "a2"}, {"name", "beta"}}));
}

TEST(MachineFailures, KindsByTheFailure) {
    const auto of = [](auto e) { return machinesFailureOf(std::make_exception_ptr(e)); };
    EXPECT_EQ(of(net::GatewayNotConnected(QStringLiteral("Socket reconnect timeout"))),
              MachinesFailure::link);
    EXPECT_EQ(of(net::GatewayAckLost(QStringLiteral("Gateway timeout: x"))), MachinesFailure::link);
    EXPECT_EQ(of(net::GatewayException(QStringLiteral("x: control_forbidden"))), MachinesFailure::forbidden);
    EXPECT_EQ(of(net::GatewayException(QStringLiteral("x: control_disabled"))), MachinesFailure::disabled);
    EXPECT_EQ(of(net::GatewayException(QStringLiteral("nope"))), MachinesFailure::refused);
    EXPECT_EQ(machinesFailureText(MachinesFailure::forbidden), QStringLiteral("MachinesFailure.forbidden"));
}

// Rights that are not known yet are not granted.
TEST(MachineRights, NoManagingWhileTheServerDetailIsUnknown) {
    state::ProviderContainer c(std::vector<state::Override>{
        servers::activeServerDetailProvider.overrideWithValue(servers::DetailPtr()),
        accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
    });
    EXPECT_FALSE(c.read(manageMachinesProvider));
    c.dispose();
}

}  // namespace
}  // namespace talemo::control
