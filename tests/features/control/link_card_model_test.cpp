// The WebSocket and HTTP card's model over the control controller on the fake gateway: address parsing
// into host, port and TLS; saves that wait for a WebSocket's port; unchanged settings never sent twice;
// exactly one more save after one asked during another; the headers' sending rules and how the rows follow
// the server's names; a failed save retried with the same settings.
#include "features/control/settings/link_card_model.h"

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

class LinkCardModelTest : public test::ConnectionCardFixture {
protected:
    LinkCardModelTest() {
        // The server keeps the settings and reports the header names only.
        fake->replyBy(
            "control:connection:set",
            [this](const Json& p) {
                Json config = p.value("config", Json::object());
                Json names = Json::array();
                for (const auto& h : p.value("headers", Json::array())) names.push_back(h["name"]);
                config["headers"] = names;
                Json conn{{"kind", p["kind"]}, {"port", p["port"]}, {"config", config}, {"state", "off"}};
                if (p.contains("host") && p["host"].is_string()) conn["host"] = p["host"];
                server["connections"] = Json::array({conn});
                return conn;
            },
            {.delay = 100ms, .times = 0});
        loadControl();
    }
    ~LinkCardModelTest() override { model.reset(); }
    void make(const char* kind) {
        model = std::make_unique<LinkCardModel>(
            connectionCallsOf(*container), i18n::Translator(),
            LinkCardModel::Inputs{.kind = kind,
                                  .channelId = "c1",
                                  .controlHost = [] { return std::optional<QString>(); },
                                  .egressText = {}},
            *controller().state().of("c1"));
    }
    std::unique_ptr<LinkCardModel> model;
};

}  // namespace

TEST_F(LinkCardModelTest, AnHttpsAddressSavesTheHostAloneWithTlsOnPort443) {
    make("http");
    model->address() = "https://api.example.org/";
    model->commitAddress();
    pass();
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(sets()[0]["host"], "api.example.org");
    EXPECT_EQ(sets()[0]["port"], 443);
    EXPECT_EQ(sets()[0]["config"], (Json{{"tls", true}, {"timeoutSec", 10}}));
    EXPECT_EQ(model->address(), "api.example.org");
    // A plain address with another port shows the port afterwards; a time-out out of range is refused.
    model->address() = "http://api.example.org:8080";
    model->commitAddress();
    pass();
    EXPECT_EQ(sets().back()["port"], 8080);
    EXPECT_EQ(model->address(), "api.example.org:8080");
    model->timeout() = "31";
    model->commitTimeout();
    EXPECT_EQ(model->error(), QStringLiteral("control.error.control_timeout_invalid"));
    EXPECT_EQ(sets().size(), 2u);
}

TEST_F(LinkCardModelTest, ANewWebSocketWaitsForItsPortAndAnAddressPortMovesIntoTheField) {
    make("ws");
    model->address() = "relay.example.org";
    model->commitAddress();
    pass();
    EXPECT_TRUE(sets().empty());
    EXPECT_FALSE(model->error());
    model->address() = "wss://relay.example.org:9443";
    model->commitAddress();
    pass();
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(model->port(), "9443");
    EXPECT_EQ(sets()[0]["port"], 9443);
    EXPECT_EQ(sets()[0]["config"]["tls"], true);
    model->address() = "ws://relay.example.org/path";
    model->commitAddress();
    EXPECT_EQ(model->error(), QStringLiteral("control.conn.address.invalid"));
}

TEST_F(LinkCardModelTest, UnchangedFieldsSendNothingAndAChangeDuringASaveGivesExactlyOneMore) {
    make("ws");
    model->port() = "9000";
    model->commitPort();
    pass();
    ASSERT_EQ(sets().size(), 1u);
    model->commitAddress();
    model->commitPort();
    model->commitPath();
    pass();
    EXPECT_EQ(sets().size(), 1u);
    model->path() = "/a";
    model->commitPath();
    model->path() = "/b";
    model->write();
    model->path() = "/c";
    model->write();
    pass();
    ASSERT_EQ(sets().size(), 3u);
    EXPECT_EQ(sets()[2]["config"]["path"], "/c");
}

TEST_F(LinkCardModelTest, HeadersAreSentOnceWithTheirValuesAndThenByNameAlone) {
    test::LogCapture log;
    make("ws");
    model->port() = "9000";
    model->commitPort();
    pass();
    ASSERT_TRUE(model->addHeader());
    model->rows()[0].name = "X-Key";
    model->commitHeader(0);
    pass();
    EXPECT_EQ(sets().size(), 1u);
    model->rows()[0].value = "s3cret";
    model->commitHeader(0);
    pass();
    ASSERT_EQ(sets().size(), 2u);
    EXPECT_EQ(sets()[1]["headers"], (Json::array({{{"name", "X-Key"}, {"value", "s3cret"}}})));
    ASSERT_EQ(model->rows().size(), 1u);
    EXPECT_TRUE(model->rows()[0].stored);
    EXPECT_TRUE(model->rows()[0].value.isEmpty());
    model->path() = "/relay";
    model->commitPath();
    pass();
    EXPECT_EQ(sets()[2]["headers"], (Json::array({{{"name", "X-Key"}}})));
    // A removed stored row is saved without it and stays gone.
    model->removeHeader(0);
    pass();
    EXPECT_EQ(sets()[3]["headers"], Json::array());
    EXPECT_TRUE(model->rows().empty());
    EXPECT_FALSE(log.contains("s3cret"));
}

TEST_F(LinkCardModelTest, AFailedSaveIsRetriedWithTheSameSettingsAndKeepsTheHeaderValue) {
    fake->refuse("control:connection:set", "control:connection:set: control_forbidden", {.first = true});
    make("ws");
    model->port() = "9000";
    ASSERT_TRUE(model->addHeader());
    model->rows()[0].name = "X-Key";
    model->rows()[0].value = "v";
    model->commitPort();
    pass();
    EXPECT_EQ(model->error(), QStringLiteral("control_forbidden"));
    EXPECT_EQ(model->rows()[0].value, "v");
    model->commitPort();
    pass();
    EXPECT_EQ(sets().size(), 2u);
    EXPECT_FALSE(model->error());
}

// Header lines go out as typed, so what would break them is refused on the card and nothing is sent.
TEST_F(LinkCardModelTest, HeadersThatWouldBreakTheRequestAreRefusedAndNothingIsSent) {
    make("ws");
    model->port() = "9000";
    model->commitPort();
    pass();
    ASSERT_EQ(sets().size(), 1u);
    const struct {
        std::vector<std::pair<const char*, QString>> rows;
        const char* error;
    } cases[] = {
        {{{"X Key", "v"}}, "control.conn.header.badName"},
        {{{"X-Key", "a"}, {"x-key", "b"}}, "control.conn.header.twice"},
        {{{"X-Key", QStringLiteral("a\r\nHost: evil")}}, "control.conn.header.badValue"},
        {{{"X-Key", QStringLiteral("a") + QChar(0)}}, "control.conn.header.badValue"},
    };
    for (const auto& c : cases) {
        model->rows().clear();
        for (const auto& [name, value] : c.rows) {
            ASSERT_TRUE(model->addHeader());
            model->rows().back().name = name;
            model->rows().back().value = value;
        }
        model->commitHeader(0);
        pass();
        EXPECT_EQ(sets().size(), 1u) << c.error;
        EXPECT_EQ(model->error(), QString::fromLatin1(c.error));
    }
    // Mended, the row goes out and the refusal goes.
    model->rows().clear();
    ASSERT_TRUE(model->addHeader());
    model->rows()[0].name = "X-Key";
    model->rows()[0].value = "v";
    model->commitHeader(0);
    pass();
    EXPECT_EQ(sets().size(), 2u);
    EXPECT_FALSE(model->error());
}

// A test result speaks of what was tested: the next successful write takes it away.
TEST_F(LinkCardModelTest, ASuccessfulWriteClearsTheLastTestResult) {
    make("ws");
    model->port() = "9000";
    model->commitPort();
    pass();
    fake->reply("control:connection:test", Json{{"ok", false}, {"error", "нет ответа — x"}});
    model->check();
    pass();
    ASSERT_TRUE(model->result());
    model->port() = "9001";
    model->commitPort();
    pass();
    ASSERT_EQ(sets().size(), 2u);
    EXPECT_FALSE(model->result());
}

TEST(LinkCardSummary, DescribesTheSavedConnection) {
    const i18n::Translator tr;  // keys come back as themselves
    const auto conn = [](Json j) { return contracts::ControlConnectionPayload::fromJson(j); };
    const struct {
        Json saved;
        bool http;
        const char* summary;
    } cases[] = {
        {Json{{"kind", "http"}, {"port", 443}, {"config", {{"headers", {"X-Key"}}}}}, true,
         "control.conn.summary.server · https · control.conn.summary.header"},
        {Json{{"kind", "http"}, {"port", 8080}, {"config", {{"tls", false}}}}, true,
         "control.conn.summary.serverPort · http"},
        {Json{{"kind", "http"}, {"host", "api.example.org"}, {"port", 80}, {"config", {{"tls", false}}}},
         true, "control.conn.summary.own · http"},
        {Json{{"kind", "ws"}, {"port", 9000}, {"config", {{"path", "/relay"}, {"headers", {"A", "B"}}}}},
         false, "control.conn.summary.port · /relay · wss · control.conn.summary.headers"},
        {Json{{"kind", "ws"}, {"port", 9000}, {"config", {{"tls", false}}}}, false,
         "control.conn.summary.port · ws"},
    };
    for (const auto& c : cases) {
        const auto saved = conn(c.saved);
        EXPECT_EQ(LinkCardModel::summary(tr, &saved, c.http), QString::fromUtf8(c.summary));
    }
    EXPECT_EQ(LinkCardModel::summary(tr, nullptr, true), "control.conn.summary.fresh");
}
