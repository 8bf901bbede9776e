// The RCON card's model over the control controller on the fake gateway: the password first, the check
// that creates the connection once, saves asked during another held and sent once after it (with the
// latest password), the game kept through reloads, port checks, and no secret in the log.
#include "features/control/settings/rcon_card_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "connection_card_fixture.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/settings/connection_calls.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using talemo::Json;
using test::FakeGateway;

namespace {

class RconCardModelTest : public test::ConnectionCardFixture {
protected:
    RconCardModelTest() {
        // The server's record: every save puts its connection there, as the backend does.
        fake->replyBy(
            "control:connection:set",
            [this](const Json& p) {
                Json conn{{"kind", "rcon"}, {"port", p["port"]}, {"hasSecret", true}, {"state", "off"}};
                if (p.contains("config")) conn["config"] = p["config"];
                server["connections"] = Json::array({conn});
                return conn;
            },
            {.delay = 100ms, .times = 0});
        fake->reply("control:connection:test", Json{{"ok", true}, {"latencyMs", 12}}, {.times = 0});
        loadControl();
    }
    ~RconCardModelTest() override { model.reset(); }
    void make() {
        model = std::make_unique<RconCardModel>(
            connectionCallsOf(*container), i18n::Translator(),
            RconCardModel::Inputs{.channelId = "c1",
                                  .connectionsServed = true,
                                  .sourceServed = true,
                                  .controlHost = [] { return std::optional<QString>("127.0.0.1"); },
                                  .egressText = {}},
            *controller().state().of("c1"));
    }
    std::unique_ptr<RconCardModel> model;
};

}  // namespace

TEST_F(RconCardModelTest, ANewConnectionIsMadeOnlyWithItsPasswordAndThePasswordGoesAfterTheSave) {
    test::LogCapture log;
    make();
    EXPECT_EQ(model->portText(), "2306");
    EXPECT_EQ(model->game(), "arma");
    EXPECT_FALSE(model->canCheck());
    model->commitPort();
    EXPECT_TRUE(sets().empty());
    model->setPasswordText("hunter2");
    EXPECT_TRUE(model->canCheck());
    model->commitPassword();
    pass();
    ASSERT_EQ(sets().size(), 1u);
    const Json sent = sets().front();
    EXPECT_EQ(sent["kind"], "rcon");
    EXPECT_EQ(sent["port"], 2306);
    EXPECT_EQ(sent["password"], "hunter2");
    EXPECT_EQ(sent["controlHost"], "127.0.0.1");
    EXPECT_EQ(sent["config"], (Json{{"protocol", "battleye"}, {"logout", false}}));
    EXPECT_TRUE(model->passwordText().isEmpty());
    ASSERT_NE(model->saved(), nullptr);
    EXPECT_TRUE(model->saved()->hasSecret);
    EXPECT_FALSE(log.contains("hunter2"));
}

TEST_F(RconCardModelTest, TheCheckRightAfterThePasswordCreatesTheConnectionOnceThenChecksIt) {
    make();
    model->setPasswordText("pw");
    // The field loses focus to the button: its commit, then the press.
    model->commitPassword();
    model->pressCheck();
    pass();
    EXPECT_EQ(sets().size(), 1u);
    EXPECT_EQ(fake->payloads("control:connection:test").size(), 1u);
    ASSERT_TRUE(model->result());
    EXPECT_EQ(model->result()->latencyMs, 12);
}

TEST_F(RconCardModelTest, APasswordLeftDuringAPortSaveIsSentRightAfterItOnce) {
    make();
    model->setPasswordText("first");
    model->commitPassword();
    pass();
    ASSERT_EQ(sets().size(), 1u);
    model->setPortText("27015");
    model->commitPort();
    model->setPasswordText("second");
    model->commitPassword();
    model->setPasswordText("third");
    model->commitPassword();
    pass();
    ASSERT_EQ(sets().size(), 3u);
    EXPECT_FALSE(sets()[1].contains("password"));
    EXPECT_EQ(sets()[1]["port"], 27015);
    EXPECT_EQ(sets()[2]["password"], "third");
    EXPECT_TRUE(model->passwordText().isEmpty());
}

TEST_F(RconCardModelTest, AGameChosenDuringASaveIsSavedAndNotRevertedByTheReload) {
    make();
    model->setPasswordText("pw");
    model->commitPassword();
    pass();
    model->setPortText("27015");
    model->commitPort();
    model->setGame("source");
    EXPECT_EQ(model->game(), "source");
    pass();
    ASSERT_EQ(sets().size(), 3u);
    EXPECT_EQ(sets()[2]["config"], (Json{{"protocol", "source"}}));
    EXPECT_EQ(model->game(), "source");
    EXPECT_EQ(model->savedGame(), "source");
}

TEST_F(RconCardModelTest, GameChoicesSwapOnlyTheDefaultPortOfANewCard) {
    make();
    model->setGame("source");
    EXPECT_EQ(model->portText(), "25575");
    model->setGame("reforger");
    EXPECT_EQ(model->portText(), "19999");
    model->setPortText("1234");
    model->setGame("arma");
    EXPECT_EQ(model->portText(), "1234");
    EXPECT_TRUE(sets().empty());
}

// With a connection saved, a typed password is saved before the check, which then speaks for it; a save
// that cannot start (no port) checks nothing rather than the password saved before.
TEST_F(RconCardModelTest, ACheckWithATypedPasswordSpeaksForThatPassword) {
    server["connections"] =
        Json::array({{{"kind", "rcon"}, {"port", 2306}, {"hasSecret", true}, {"state", "connected"}}});
    loadControl();
    make();
    ASSERT_NE(model->saved(), nullptr);
    model->setPasswordText("new-one");
    model->pressCheck();
    pass();
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(sets().front()["password"], "new-one");
    EXPECT_EQ(fake->payloads("control:connection:test").size(), 1u);
    ASSERT_TRUE(model->result());
    model->setPortText("0");
    model->setPasswordText("other");
    model->commitPassword();
    model->pressCheck();
    pass();
    EXPECT_EQ(sets().size(), 1u);
    EXPECT_EQ(fake->payloads("control:connection:test").size(), 1u) << "the old password was checked";
    EXPECT_EQ(model->error(), QStringLiteral("control.error.control_port_invalid"));
    EXPECT_FALSE(model->checking());
}

TEST_F(RconCardModelTest, AnInvalidPortBlocksEverySave) {
    make();
    for (const char* port : {"0", "65536", "x"}) {
        model->setPortText(port);
        model->setPasswordText("pw");
        model->commitPassword();
        pass();
        EXPECT_EQ(model->error(), QStringLiteral("control.error.control_port_invalid")) << port;
    }
    EXPECT_TRUE(sets().empty());
    // The typed password stays.
    EXPECT_EQ(model->passwordText(), "pw");
}

TEST_F(RconCardModelTest, AFailedSaveKeepsThePasswordAndShowsTheError) {
    fake->refuse("control:connection:set", "control:connection:set: control_forbidden", {.first = true});
    make();
    model->setPasswordText("pw");
    model->commitPassword();
    pass();
    EXPECT_EQ(model->passwordText(), "pw");
    EXPECT_EQ(model->error(), QStringLiteral("control_forbidden"));
    EXPECT_EQ(model->saved(), nullptr);
}
