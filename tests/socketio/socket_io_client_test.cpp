// The Socket.IO client against the real Socket.IO server of the development backend, over WebSocket,
// long-polling and the upgrade between them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/net/socketio/socket_io_client.h"
#include "dev_server.h"
#include "hostile_json.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using talemo::Json;
using talemo::net::socketio::FrameTooLarge;
using talemo::net::socketio::RawAck;
using talemo::net::socketio::SocketIoSocket;
using talemo::test::DevServer;
using talemo::test::LogCapture;
using talemo::test::nestedArrays;
using talemo::test::spinFor;
using talemo::test::spinUntil;

namespace {

const QStringList kWebSocketOnly{QStringLiteral("websocket")};
const QStringList kPollingOnly{QStringLiteral("polling")};
const QStringList kWebSocketFirst{QStringLiteral("websocket"), QStringLiteral("polling")};
const QStringList kPollingFirst{QStringLiteral("polling"), QStringLiteral("websocket")};

Json devAuth() {
    Json auth = Json::object();
    auth["token"] = "dev-token";
    auth["features"] = Json::array({"selfChats", "safes", "voiceMove"});
    auth["instance"] = "AAECAwQFBgcICQoLDA0ODw";
    return auth;
}

Json bytes(std::initializer_list<std::uint8_t> values) {
    return Json::binary(std::vector<std::uint8_t>(values));
}

// A socket with every event it raised, in order ("open" stands for the manager's open event).
class Client {
public:
    explicit Client(SocketIoSocket::Options options)
        : socket(std::make_unique<SocketIoSocket>(std::move(options))) {
        for (const char* name : {"connect", "disconnect", "connect_error"}) record(name);
        socket->onManagerOpen([this] { events.emplace_back("open", nullptr); });
        socket->setAuth(devAuth());
    }

    void record(const char* event) {
        socket->on(QString::fromLatin1(event),
                   [this, event](const Json& data) { events.emplace_back(event, data); });
    }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& [event, data] : events) n += event == name ? 1 : 0;
        return n;
    }
    std::vector<Json> all(const std::string& name) const {
        std::vector<Json> out;
        for (const auto& [event, data] : events) {
            if (event == name) out.push_back(data);
        }
        return out;
    }
    Json last(const std::string& name) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->first == name) return it->second;
        }
        return Json("<none>");
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& [event, data] : events) out.push_back(event);
        return out;
    }
    bool waitFor(const std::string& name, int n = 1) {
        return spinUntil([&] { return count(name) >= n; });
    }
    bool connectAndWait() {
        const int before = count("connect");
        socket->connect();
        return waitFor("connect", before + 1);
    }

    std::unique_ptr<SocketIoSocket> socket;
    std::vector<std::pair<std::string, Json>> events;
};

// Acknowledgements received, by order of arrival.
struct Acks {
    std::vector<Json> values;
    SocketIoSocket::AckCallback callback() {
        return [this](const Json& value) { values.push_back(value); };
    }
};

enum class Flavour { standard, pollingOnly, quickHeartbeat };

class SocketIoClientTest : public ::testing::Test {
protected:
    DevServer& server(Flavour flavour = Flavour::standard) {
        auto& slot = servers_[flavour];
        if (!slot) {
            slot = std::make_unique<DevServer>();
            if (flavour == Flavour::pollingOnly)
                slot->addArguments({QStringLiteral("--transports"), QStringLiteral("polling")});
            if (flavour == Flavour::quickHeartbeat) {
                slot->setEnvironment(QStringLiteral("TALEMO_DEV_PING_INTERVAL_MS"), QStringLiteral("200"));
                slot->setEnvironment(QStringLiteral("TALEMO_DEV_PING_TIMEOUT_MS"), QStringLiteral("300"));
            }
            EXPECT_TRUE(slot->start());
        }
        return *slot;
    }

    SocketIoSocket::Options options(QStringList transports = kWebSocketFirst,
                                    Flavour flavour = Flavour::standard,
                                    talemo::state::Clock* clock = nullptr) {
        SocketIoSocket::Options o;
        o.url = QUrl(server(flavour).baseUrl());
        o.transports = std::move(transports);
        o.clock = clock;
        return o;
    }

    Json serverSockets(Flavour flavour = Flavour::standard) {
        return server(flavour).query(QStringLiteral("/sockets"));
    }

    Json received(const QString& event, Flavour flavour = Flavour::standard) {
        return server(flavour).query(QStringLiteral("/received?event=") + event);
    }

    bool waitForReceived(const QString& event, std::size_t n, Flavour flavour = Flavour::standard) {
        return spinUntil([&] { return received(event, flavour).size() >= n; });
    }

private:
    std::map<Flavour, std::unique_ptr<DevServer>> servers_;
};

// --- one connection, per transport setting ------------------------------------------------------------

struct TransportCase {
    const char* name;
    QStringList transports;
    Flavour flavour;
    QString settledTransport;  // the transport the connection ends up on
};
void PrintTo(const TransportCase& c, std::ostream* os) {
    *os << c.name;
}

class SocketIoTransportTest : public SocketIoClientTest,
                              public ::testing::WithParamInterface<TransportCase> {};

TEST_P(SocketIoTransportTest, ConnectsWithAuthThenCarriesEventsAcksAndBinaries) {
    const TransportCase& c = GetParam();
    Client client(options(c.transports, c.flavour));
    ASSERT_TRUE(client.connectAndWait());

    // The manager opens before the namespace connects; the server saw the auth map in its order.
    EXPECT_EQ(client.names(), (std::vector<std::string>{"open", "connect"}));
    EXPECT_TRUE(client.socket->connected());
    EXPECT_TRUE(client.socket->subscribed());
    EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::open);
    ASSERT_FALSE(client.socket->id().isEmpty());
    ASSERT_TRUE(spinUntil([&] {
        const Json sockets = serverSockets(c.flavour);
        return sockets.size() == 1 && sockets[0]["transport"] == c.settledTransport.toStdString();
    })) << serverSockets(c.flavour).dump();
    ASSERT_TRUE(spinUntil([&] { return client.socket->transportName() == c.settledTransport; }));
    const Json sockets = serverSockets(c.flavour);
    EXPECT_EQ(sockets[0]["id"], client.socket->id().toStdString());
    EXPECT_EQ(sockets[0]["auth"].dump(), devAuth().dump());

    // A second connect while connected does nothing.
    client.socket->connect();
    spinFor(100ms);
    EXPECT_EQ(serverSockets(c.flavour).size(), 1u);
    EXPECT_EQ(client.count("connect"), 1);

    // Emit with acknowledgement: the value makes the round trip with its keys in order.
    Json payload = Json::object();
    payload["zeta"] = 1;
    payload["alpha"] = Json::array({1, 2.5, -3, Json::object({{"k", "v"}})});
    payload["text"] = "Привет, \"мир\"\n";
    Acks acks;
    client.socket->emit(QStringLiteral("test:echo"), payload, acks.callback());
    ASSERT_TRUE(spinUntil([&] { return acks.values.size() == 1; }));
    EXPECT_EQ(acks.values[0]["ok"], true);
    EXPECT_EQ(acks.values[0]["data"].dump(), payload.dump());
    const Json log = received(QStringLiteral("test:echo"), c.flavour);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["raw"], "[\"test:echo\"," + payload.dump() + "]");

    // Binary values go out as attachments and come back in a binary acknowledgement.
    Json binaryPayload = Json::object();
    binaryPayload["name"] = "blob";
    binaryPayload["parts"] = Json::array({bytes({0, 1, 2, 255}), bytes({})});
    client.socket->emit(QStringLiteral("test:echo"), binaryPayload, acks.callback());
    ASSERT_TRUE(spinUntil([&] { return acks.values.size() == 2; }));
    EXPECT_EQ(acks.values[1]["data"], binaryPayload);

    // Pushed events reach the listeners in order, with their first argument; a binary push is decoded.
    client.record("note");
    client.record("file");
    for (int i = 1; i <= 3; ++i) {
        server(c.flavour).control(QStringLiteral("/push"), {{"event", "note"}, {"data", {{"n", i}}}});
    }
    server(c.flavour).control(QStringLiteral("/sio/push-binary"),
                              {{"event", "file"}, {"data", {{"name", "pic"}}}, {"base64", "AAEC/w=="}});
    ASSERT_TRUE(client.waitFor("file"));
    const std::vector<Json> notes = client.all("note");
    ASSERT_EQ(notes.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(notes[static_cast<std::size_t>(i)], Json({{"n", i + 1}}));
    Json expectedFile = Json::object();
    expectedFile["name"] = "pic";
    expectedFile["bytes"] = bytes({0, 1, 2, 255});
    EXPECT_EQ(client.last("file"), expectedFile);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, SocketIoTransportTest,
    ::testing::Values(
        TransportCase{"WebSocket", kWebSocketOnly, Flavour::standard, QStringLiteral("websocket")},
        TransportCase{"Polling", kPollingOnly, Flavour::standard, QStringLiteral("polling")},
        TransportCase{"PollingUpgradedToWebSocket", kPollingFirst, Flavour::standard,
                      QStringLiteral("websocket")},
        TransportCase{"FallbackToPolling", kWebSocketFirst, Flavour::pollingOnly, QStringLiteral("polling")}),
    [](const ::testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

// --- opening failures -----------------------------------------------------------------------------------

TEST_F(SocketIoClientTest, RefusedHandshakeRaisesConnectErrorWithTheServersMessage) {
    Client client(options());
    server().control(QStringLiteral("/refuse"), {{"message", "Account frozen"}});
    client.socket->connect();
    ASSERT_TRUE(client.waitFor("connect_error"));
    EXPECT_EQ(client.last("connect_error").dump(), R"({"message":"Account frozen","data":null})");
    EXPECT_FALSE(client.socket->connected());
    EXPECT_FALSE(client.socket->subscribed());
    EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::closed);
    EXPECT_EQ(client.count("disconnect"), 0);

    // The auth map current at each connect is the one sent.
    Json badAuth = devAuth();
    badAuth["token"] = "stale";
    client.socket->setAuth(badAuth);
    client.socket->connect();
    ASSERT_TRUE(client.waitFor("connect_error", 2));
    EXPECT_EQ(client.last("connect_error")["message"], "Invalid token");

    client.socket->setAuth(devAuth());
    ASSERT_TRUE(client.connectAndWait());
    EXPECT_EQ(client.count("open"), 3);
}

struct UnreachableCase {
    const char* name;
    QStringList transports;
    Flavour flavour;
    bool closedPort;
    const char* message;
};
void PrintTo(const UnreachableCase& c, std::ostream* os) {
    *os << c.name;
}

class SocketIoUnreachableTest : public SocketIoClientTest,
                                public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(SocketIoUnreachableTest, FailedTransportsRaiseConnectError) {
    const UnreachableCase& c = GetParam();
    SocketIoSocket::Options o = options(c.transports, c.flavour);
    if (c.closedPort) {
        QTcpServer probe;  // a port nobody listens on once the probe closes
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        o.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    }
    Client client(std::move(o));
    client.socket->connect();
    EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::opening);
    ASSERT_TRUE(client.waitFor("connect_error"));
    EXPECT_EQ(client.last("connect_error"), Json({{"message", c.message}, {"data", nullptr}}));
    EXPECT_EQ(client.count("open"), 0);
    EXPECT_FALSE(client.socket->subscribed());
    EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::closed);
}

INSTANTIATE_TEST_SUITE_P(Transports, SocketIoUnreachableTest,
                         ::testing::Values(UnreachableCase{"WebSocketRefused", kWebSocketOnly,
                                                           Flavour::pollingOnly, false, "websocket error"},
                                           UnreachableCase{"NothingListens", kWebSocketFirst,
                                                           Flavour::standard, true, "xhr poll error"},
                                           UnreachableCase{"NoUsableTransport",
                                                           {QStringLiteral("carrier-pigeon")},
                                                           Flavour::standard,
                                                           false,
                                                           "no transport"}),
                         [](const ::testing::TestParamInfo<UnreachableCase>& info) {
                             return std::string(info.param.name);
                         });

// --- the end of a connection ------------------------------------------------------------------------------

struct EndCase {
    const char* name;
    QStringList transports;
    const char* how;  // "server", "transport" (devserver drop modes) or "client"
    const char* reason;
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class SocketIoEndTest : public SocketIoClientTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SocketIoEndTest, DisconnectGivesTheReasonAndTheSocketDialsAgain) {
    const EndCase& c = GetParam();
    Client client(options(c.transports));
    ASSERT_TRUE(client.connectAndWait());
    const QString firstId = client.socket->id();

    if (std::string(c.how) == "client") {
        client.socket->disconnect();
        EXPECT_EQ(client.count("disconnect"), 1);  // raised at once
    } else {
        server().control(QStringLiteral("/drop"), {{"mode", c.how}});
    }
    ASSERT_TRUE(client.waitFor("disconnect"));
    EXPECT_EQ(client.last("disconnect"), c.reason);
    EXPECT_FALSE(client.socket->connected());
    EXPECT_FALSE(client.socket->subscribed());
    EXPECT_TRUE(client.socket->id().isEmpty());
    EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::closed);
    ASSERT_TRUE(spinUntil([&] { return serverSockets().empty(); }));
    spinFor(100ms);
    EXPECT_EQ(client.count("disconnect"), 1);

    ASSERT_TRUE(client.connectAndWait());
    EXPECT_NE(client.socket->id(), firstId);
    EXPECT_EQ(serverSockets().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SocketIoEndTest,
    ::testing::Values(EndCase{"ServerWebSocket", kWebSocketOnly, "server", "io server disconnect"},
                      EndCase{"ServerPolling", kPollingOnly, "server", "io server disconnect"},
                      EndCase{"TransportWebSocket", kWebSocketOnly, "transport", "transport close"},
                      EndCase{"TransportPolling", kPollingOnly, "transport", "transport close"},
                      EndCase{"ClientWebSocket", kWebSocketOnly, "client", "io client disconnect"},
                      EndCase{"ClientPolling", kPollingOnly, "client", "io client disconnect"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The server resets the connection in the same turn as it reads a call (as a server process killed then, or
// a relay that resets). Over a WebSocket the client's next write is what meets the reset; over polling what
// follows the call waits for the call's request, which fails. Either way the client notices at once, and the
// plain emit and the call made after the lost one go out on the next connection, once each and in order.
class SocketIoResetTest : public SocketIoClientTest, public ::testing::WithParamInterface<QStringList> {};

TEST_P(SocketIoResetTest, AResetAsACallIsReadEndsTheConnectionAtOnceAndKeepsWhatFollowed) {
    const bool websocket = GetParam() == kWebSocketOnly;
    Client client(options(GetParam()));
    ASSERT_TRUE(client.connectAndWait());
    server().control(QStringLiteral("/script"), {{"event", "op:reset"}, {"reset", true}, {"times", 1}});
    Acks lost;
    Acks echoed;
    client.socket->emit(QStringLiteral("op:reset"), {{"i", 1}}, lost.callback());
    if (websocket) {
        // The call goes out; the server reads it and resets while the client reads nothing.
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(300ms);
    }
    client.socket->emit(QStringLiteral("buf:after"), {{"i", 2}});
    client.socket->emit(QStringLiteral("test:echo"), {{"i", 3}}, echoed.callback());
    QCoreApplication::sendPostedEvents();
    const auto start = std::chrono::steady_clock::now();
    // At once means long before the ping timeout (45 s) would end it: a loaded machine takes its seconds.
    ASSERT_TRUE(spinUntil([&] { return client.count("disconnect") == 1; }, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    const Json reason = client.last("disconnect");
    EXPECT_TRUE(reason == "transport close" || reason == "transport error") << reason.dump();

    ASSERT_TRUE(client.connectAndWait());
    ASSERT_TRUE(spinUntil([&] { return echoed.values.size() == 1; }));
    EXPECT_EQ(echoed.values[0]["data"], Json({{"i", 3}}));
    spinFor(200ms);
    EXPECT_TRUE(lost.values.empty());
    EXPECT_EQ(echoed.values.size(), 1u);
    std::vector<Json> order;
    for (const auto& entry : received(QString())) order.push_back(entry["payload"]["i"]);
    EXPECT_EQ(order, (std::vector<Json>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Transports, SocketIoResetTest, ::testing::Values(kWebSocketOnly, kPollingOnly),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return info.param == kWebSocketOnly ? std::string("WebSocket")
                                                                 : std::string("Polling");
                         });

TEST_F(SocketIoClientTest, ServerThatStopsTheHeartbeatIsDroppedWithPingTimeout) {
    for (const QStringList& transports : {kWebSocketOnly, kPollingOnly}) {
        SCOPED_TRACE(transports.join(',').toStdString());
        Client client(options(transports, Flavour::quickHeartbeat));
        ASSERT_TRUE(client.connectAndWait());
        // Heartbeats every 200 ms, each answered: the server keeps the connection (it waits 300 ms).
        spinFor(1200ms);
        EXPECT_TRUE(client.socket->connected());
        EXPECT_EQ(client.count("disconnect"), 0);

        server(Flavour::quickHeartbeat).control(QStringLiteral("/sio/silence"));
        ASSERT_TRUE(client.waitFor("disconnect"));
        EXPECT_EQ(client.last("disconnect"), "ping timeout");
        EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::closed);
        client.socket.reset();
        ASSERT_TRUE(spinUntil([&] { return serverSockets(Flavour::quickHeartbeat).empty(); }));
    }
}

TEST_F(SocketIoClientTest, PingTimeoutRunsOnTheGivenClock) {
    talemo::test::ManualClock clock;
    Client client(options(kWebSocketOnly, Flavour::standard, &clock));
    ASSERT_TRUE(client.connectAndWait());
    // The standard server pings every 25 s and allows 20 s: the client waits 45 s after the open.
    clock.advance(44'999ms);
    spinFor(50ms);
    EXPECT_TRUE(client.socket->connected());
    clock.advance(1ms);
    EXPECT_EQ(client.last("disconnect"), "ping timeout");
    EXPECT_FALSE(client.socket->connected());
    EXPECT_EQ(clock.activeTimers(), 0);
}

// --- buffering and acknowledgements -----------------------------------------------------------------------

TEST_F(SocketIoClientTest, EmitsWhileDisconnectedAreSentInOrderOnConnect) {
    Client client(options());
    Acks acks;
    client.socket->emit(QStringLiteral("buf:one"), {{"i", 1}});
    client.socket->emit(QStringLiteral("test:echo"), {{"i", 2}}, acks.callback());
    client.socket->emit(QStringLiteral("buf:three"), {{"i", 3}});
    spinFor(50ms);
    EXPECT_TRUE(acks.values.empty());
    ASSERT_TRUE(client.connectAndWait());
    ASSERT_TRUE(spinUntil([&] { return acks.values.size() == 1; }));
    EXPECT_EQ(acks.values[0]["data"], Json({{"i", 2}}));

    // After a drop, emits wait for the next connection too.
    server().control(QStringLiteral("/drop"), {{"mode", "transport"}});
    ASSERT_TRUE(client.waitFor("disconnect"));
    client.socket->emit(QStringLiteral("buf:four"), {{"i", 4}});
    client.socket->emit(QStringLiteral("test:echo"), {{"i", 5}}, acks.callback());
    ASSERT_TRUE(client.connectAndWait());
    ASSERT_TRUE(spinUntil([&] { return acks.values.size() == 2; }));
    EXPECT_EQ(acks.values[1]["data"], Json({{"i", 5}}));

    const Json all = received(QString());
    std::vector<Json> order;
    for (const auto& entry : all) order.push_back(entry["payload"]["i"]);
    EXPECT_EQ(order, (std::vector<Json>{1, 2, 3, 4, 5}));
}

TEST_F(SocketIoClientTest, UnansweredAckStaysPendingAndDisposeDropsItSilently) {
    Client client(options());
    ASSERT_TRUE(client.connectAndWait());
    server().control(QStringLiteral("/script"), {{"event", "op:silent"}, {"noReply", true}});
    Acks acks;
    client.socket->emit(QStringLiteral("op:silent"), Json::object(), acks.callback());
    ASSERT_TRUE(waitForReceived(QStringLiteral("op:silent"), 1));
    spinFor(200ms);
    EXPECT_TRUE(acks.values.empty());
    EXPECT_TRUE(client.socket->connected());

    client.socket->dispose();
    EXPECT_FALSE(client.socket->connected());
    EXPECT_FALSE(client.socket->subscribed());
    EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::closed);
    // The server sees the socket go; nothing is raised after dispose, and the socket stays inert.
    ASSERT_TRUE(spinUntil([&] { return serverSockets().empty(); }));
    client.socket->emit(QStringLiteral("op:after"), Json::object(), acks.callback());
    client.socket->connect();
    spinFor(200ms);
    EXPECT_TRUE(acks.values.empty());
    EXPECT_EQ(client.count("disconnect"), 0);
    EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::closed);
    EXPECT_TRUE(serverSockets().empty());
    EXPECT_TRUE(received(QStringLiteral("op:after")).empty());
}

TEST_F(SocketIoClientTest, DisposeDropsBufferedEmits) {
    Client client(options());
    Acks acks;
    client.socket->emit(QStringLiteral("test:echo"), {{"i", 1}}, acks.callback());
    client.socket->connect();
    client.socket->dispose();
    spinFor(300ms);
    EXPECT_TRUE(acks.values.empty());
    EXPECT_TRUE(client.events.empty());
    EXPECT_TRUE(received(QString()).empty());
}

// A packet larger than the frame limit is refused by emit, counted in the bytes that would be sent; what
// fits goes out.
TEST_F(SocketIoClientTest, FrameLimitIsCheckedOnTheBytesSent) {
    constexpr std::size_t kLimit = 200;
    SocketIoSocket::Options o = options(kWebSocketOnly);
    o.maxFrameBytes = kLimit;
    Client client(std::move(o));
    // "42<id>[\"test:echo\",\"<text>\"]": 19 bytes around the text while the id has one digit.
    const auto text = [](std::size_t bytes, const char* unit = "a") {
        std::string out;
        while (out.size() < bytes) out += unit;
        return Json(out);
    };
    const auto binary = [](std::size_t bytes) {
        return Json::object({{"bytes", Json::binary(std::vector<std::uint8_t>(bytes, 7))}});
    };
    struct Case {
        const char* name;
        Json payload;
        std::optional<std::size_t> refusedBytes;
    };
    const std::vector<Case> cases{
        {"TextAtTheLimit", text(kLimit - 19), std::nullopt},
        {"TextOneBeyond", text(kLimit - 18), kLimit + 1},
        {"TwoByteCharactersCountTwice", text(kLimit - 18, "\xc3\xa9"), kLimit + 1},
        // An attachment in its polling form: "b" and base64, 4 bytes for every 3.
        {"AttachmentAtTheLimit", binary(147), std::nullopt},
        {"AttachmentBeyond", binary(148), kLimit + 1},
    };
    Acks acks;
    std::vector<Json> sent;
    SocketIoSocket::AckId expectedId = 0;
    for (bool connected : {false, true}) {
        ASSERT_EQ(client.socket->connected(), connected);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (connected ? " connected" : " buffered"));
            try {
                const auto id = client.socket->emit(QStringLiteral("test:echo"), c.payload, acks.callback());
                EXPECT_FALSE(c.refusedBytes) << "not refused";
                EXPECT_EQ(id, expectedId++);  // a refused emit takes no acknowledgement id
                sent.push_back(c.payload);
            } catch (const FrameTooLarge& e) {
                EXPECT_EQ(e.bytes(), c.refusedBytes);
                EXPECT_EQ(e.limit(), kLimit);
            }
        }
        if (!connected) {
            ASSERT_TRUE(client.connectAndWait());
        }
        ASSERT_TRUE(spinUntil([&] { return acks.values.size() == sent.size(); }));
    }
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(acks.values[i]["data"], sent[i]) << i;
    const Json log = received(QStringLiteral("test:echo"));
    ASSERT_EQ(log.size(), sent.size());
    // The text at the limit went out at exactly the limit: the server's log holds it from its "[".
    EXPECT_EQ(log[0]["raw"].get<std::string>().size() + 3, kLimit);
    EXPECT_TRUE(client.socket->connected());
}

// An emit's own payload limit counts the payload's JSON alone, in UTF-8, whatever the acknowledgement id's
// length: the same payloads pass or fail at ids of one digit and of two.
TEST_F(SocketIoClientTest, PayloadLimitCountsThePayloadAlone) {
    constexpr std::size_t kLimit = 50;
    Client client(options(kWebSocketOnly));
    ASSERT_TRUE(client.connectAndWait());
    const auto text = [](std::size_t characters, const char* unit) {
        std::string out;
        for (std::size_t i = 0; i < characters; ++i) out += unit;
        return Json(out);  // two quotes around it
    };
    struct Case {
        const char* name;
        Json payload;
        std::optional<std::size_t> refusedBytes;
    };
    const std::vector<Case> cases{
        {"AtTheLimit", text(kLimit - 2, "a"), std::nullopt},
        {"OneBeyond", text(kLimit - 1, "a"), kLimit + 1},
        {"TwoByteCharacter", text(kLimit - 3, "a").get<std::string>() + "\xc3\xa9", kLimit + 1},
    };
    int acknowledged = 0;
    int accepted = 0;
    for (int round = 0; round < 12; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            try {
                client.socket->emitRawAck(
                    QStringLiteral("test:echo"), c.payload, [&](const RawAck&) { ++acknowledged; }, kLimit);
                EXPECT_FALSE(c.refusedBytes) << "not refused";
                ++accepted;
            } catch (const FrameTooLarge& e) {
                EXPECT_EQ(e.bytes(), c.refusedBytes);
                EXPECT_EQ(e.limit(), kLimit);
            }
        }
    }
    EXPECT_EQ(accepted, 12);
    ASSERT_TRUE(spinUntil([&] { return acknowledged == accepted; }));
    EXPECT_EQ(received(QStringLiteral("test:echo")).size(), 12u);
}

// A raw reader gets a text acknowledgement exactly as the server wrote it, unparsed: even a malformed
// one reaches it and the connection stays, where a decoded acknowledgement closes it with "parse error".
TEST_F(SocketIoClientTest, RawAcknowledgementComesAsWrittenAndUnparsed) {
    Client client(options(kWebSocketOnly));
    ASSERT_TRUE(client.connectAndWait());
    struct Seen {
        std::string text;
        bool binary = false;
        Json value;
    };
    std::vector<Seen> seen;
    const auto reader = [&](const RawAck& ack) {
        Seen s{std::string(ack.arguments()), ack.isBinary(), nullptr};
        if (ack.isBinary()) s.value = std::move(ack.binary());
        seen.push_back(std::move(s));
    };
    const std::string spaced = R"({"ok":true, "data" : {"zeta":1,"alpha":[2, 3.50]}})";
    const std::string broken = R"({"ok":tru)";
    server().control(QStringLiteral("/script"), {{"event", "op:spaced"}, {"rawReply", spaced}});
    server().control(QStringLiteral("/script"), {{"event", "op:broken"}, {"rawReply", broken}, {"times", 2}});
    client.socket->emitRawAck(QStringLiteral("op:spaced"), Json::object(), reader);
    client.socket->emitRawAck(QStringLiteral("op:broken"), Json::object(), reader);
    Json binaryPayload = Json::object();
    binaryPayload["blob"] = bytes({9, 8, 7});
    client.socket->emitRawAck(QStringLiteral("test:echo"), binaryPayload, reader);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[0].text, "[" + spaced + "]");
    EXPECT_FALSE(seen[0].binary);
    EXPECT_EQ(seen[1].text, "[" + broken + "]");
    EXPECT_TRUE(seen[2].binary);
    EXPECT_TRUE(seen[2].text.empty());
    EXPECT_EQ(seen[2].value, Json({{"ok", true}, {"data", binaryPayload}}));
    spinFor(100ms);
    EXPECT_TRUE(client.socket->connected());
    EXPECT_EQ(client.count("disconnect"), 0);

    LogCapture log;
    Acks acks;
    client.socket->emit(QStringLiteral("op:broken"), Json::object(), acks.callback());
    ASSERT_TRUE(client.waitFor("disconnect"));
    EXPECT_EQ(client.last("disconnect"), "parse error");
    EXPECT_EQ(log.matching(QStringLiteral("socket.io packet refused: ")),
              QStringList{QStringLiteral("socket.io packet refused: malformed JSON")});
    EXPECT_TRUE(acks.values.empty());
}

// Many acknowledgements in flight, settled out of order and some forgotten by their callers: each that
// comes reaches its own callback, a forgotten one none, and the ids run on without gaps.
TEST_F(SocketIoClientTest, AcknowledgementsReachTheirOwnCallbacks) {
    Client client(options(kWebSocketOnly));
    ASSERT_TRUE(client.connectAndWait());
    constexpr int kCalls = 100;
    server().control(QStringLiteral("/script"),
                     {{"event", "op:late"}, {"delayMs", 300}, {"data", "late"}, {"times", 4}});
    std::vector<Json> late;
    std::map<int, Json> echoed;
    SocketIoSocket::AckId next = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto kept = client.socket->emit(QStringLiteral("op:late"), Json::object(),
                                              [&](const Json& v) { late.push_back(v.at("data")); });
        const auto forgotten = client.socket->emit(QStringLiteral("op:late"), Json::object(),
                                                   [&](const Json&) { late.push_back("forgotten"); });
        EXPECT_EQ(kept, next);
        EXPECT_EQ(forgotten, next + 1);
        next += 2;
        client.socket->forgetAck(*forgotten);
        client.socket->forgetAck(*forgotten);  // twice: nothing more happens
        for (int i = 0; i < kCalls; ++i) {
            const int key = round * kCalls + i;
            const auto id = client.socket->emit(QStringLiteral("test:echo"), Json{{"i", key}},
                                                [&, key](Json&& v) { echoed[key] = std::move(v); });
            EXPECT_EQ(id, next++);
        }
        ASSERT_TRUE(spinUntil([&] { return late.size() == static_cast<std::size_t>(round + 1); }));
        spinFor(100ms);
    }
    EXPECT_EQ(late, (std::vector<Json>{"late", "late"}));
    ASSERT_EQ(echoed.size(), 2u * kCalls);
    for (const auto& [key, value] : echoed) EXPECT_EQ(value["data"], Json({{"i", key}})) << key;
    EXPECT_EQ(received(QStringLiteral("op:late")).size(), 4u);
}

// --- malformed input --------------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    Json messages;        // raw Engine.IO messages the server writes
    const char* refusal;  // the reason the client logs
};
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class SocketIoParseTest : public SocketIoClientTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(SocketIoParseTest, MalformedPacketClosesWithParseError) {
    for (const QStringList& transports : {kWebSocketOnly, kPollingOnly}) {
        SCOPED_TRACE(transports.join(',').toStdString());
        LogCapture log;
        Client client(options(transports));
        client.record("note");
        ASSERT_TRUE(client.connectAndWait());
        server().control(QStringLiteral("/sio/raw"), {{"messages", GetParam().messages}});
        ASSERT_TRUE(client.waitFor("disconnect"));
        EXPECT_EQ(client.last("disconnect"), "parse error");
        EXPECT_EQ(client.count("note"), 0);
        EXPECT_EQ(
            log.matching(QStringLiteral("socket.io packet refused: ")),
            QStringList{QStringLiteral("socket.io packet refused: ") + QLatin1String(GetParam().refusal)});
        EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::closed);
        ASSERT_TRUE(client.connectAndWait());  // the socket dials again afterwards
        client.socket.reset();
        ASSERT_TRUE(spinUntil([&] { return serverSockets().empty(); }));
    }
}

const char* const kTooDeep = "JSON nested deeper than 256 levels";
const std::string kPlaceholder = R"({"_placeholder":true,"num":0})";

INSTANTIATE_TEST_SUITE_P(
    Packets, SocketIoParseTest,
    ::testing::Values(
        ParseCase{"BrokenJson", Json::array({{{"text", "2[\"note\",{"}}}), "malformed JSON"},
        ParseCase{"UnknownType", Json::array({{{"text", "9[\"note\"]"}}}), "unknown packet type"},
        ParseCase{"EventWithoutName", Json::array({{{"text", "2[]"}}}),
                  "payload does not fit the packet type"},
        ParseCase{"ReservedEventName", Json::array({{{"text", "2[\"disconnect\",\"fake\"]"}}}),
                  "payload does not fit the packet type"},
        ParseCase{"BinaryWithoutPacket", Json::array({{{"base64", "AAE="}}}),
                  "a binary message without its packet"},
        ParseCase{
            "PlaceholderOutOfRange",
            Json::array({{{"text", R"(51-["note",{"_placeholder":true,"num":4}])"}}, {{"base64", "AAE="}}}),
            "a placeholder names no attachment"},
        ParseCase{"TextWhileAttachmentsPending",
                  Json::array({{{"text", R"(51-["note",{"_placeholder":true,"num":0}])"}},
                               {{"text", "2[\"note\",1]"}}}),
                  "a text packet while binary attachments are due"},
        // Frames nested far deeper than any real payload: refused before anything walks them.
        ParseCase{"DeepBinaryEvent",
                  Json::array({{{"text", "51-[\"note\"," + nestedArrays(30000, kPlaceholder) + "]"}},
                               {{"base64", "AAE="}}}),
                  kTooDeep},
        ParseCase{"DeepEvent", Json::array({{{"text", "2[\"note\"," + nestedArrays(30000) + "]"}}}),
                  kTooDeep},
        ParseCase{"DeepAck", Json::array({{{"text", "30" + nestedArrays(30000)}}}), kTooDeep}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// --- the Engine.IO open packet ----------------------------------------------------------------------------

struct HeartbeatCase {
    const char* name;
    const char* pingInterval;  // JSON number texts the open packet carries
    const char* pingTimeout;
    std::chrono::milliseconds watchdog;  // how long the client then waits for a ping
    QStringList logged;
};
void PrintTo(const HeartbeatCase& c, std::ostream* os) {
    *os << c.name;
}

class SocketIoHeartbeatTest : public SocketIoClientTest,
                              public ::testing::WithParamInterface<HeartbeatCase> {};

// Out-of-range times are clamped: their sum never overflows and always fits a timer, so the watchdog is
// armed.
TEST_P(SocketIoHeartbeatTest, OpenPacketTimesAreClampedAndTheWatchdogArmed) {
    const HeartbeatCase& c = GetParam();
    LogCapture log;
    talemo::test::ManualClock clock;
    server().control(QStringLiteral("/sio/open-packet"),
                     {{"fields", {{"pingInterval", c.pingInterval}, {"pingTimeout", c.pingTimeout}}}});
    Client client(options(kWebSocketOnly, Flavour::standard, &clock));
    ASSERT_TRUE(client.connectAndWait());
    EXPECT_EQ(log.matching(QStringLiteral("engine.io open: ")), c.logged);
    EXPECT_EQ(clock.activeTimers(), 1);
    clock.advance(c.watchdog - 1ms);
    spinFor(50ms);
    EXPECT_TRUE(client.socket->connected());
    clock.advance(1ms);
    EXPECT_EQ(client.last("disconnect"), "ping timeout");
    EXPECT_EQ(clock.activeTimers(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    OpenPackets, SocketIoHeartbeatTest,
    ::testing::Values(
        HeartbeatCase{
            "LargestSigned",
            "9223372036854775807",
            "9223372036854775807",
            12h,
            {QStringLiteral(
                 "engine.io open: pingInterval 9223372036854775807 ms out of range, using 21600000 ms"),
             QStringLiteral(
                 "engine.io open: pingTimeout 9223372036854775807 ms out of range, using 21600000 ms")}},
        HeartbeatCase{
            "LargestUnsigned",
            "18446744073709551615",
            "20000",
            6h + 20s,
            {QStringLiteral(
                "engine.io open: pingInterval 18446744073709551615 ms out of range, using 21600000 ms")}},
        HeartbeatCase{"Zero",
                      "0",
                      "0",
                      2ms,
                      {QStringLiteral("engine.io open: pingInterval 0 ms out of range, using 1 ms"),
                       QStringLiteral("engine.io open: pingTimeout 0 ms out of range, using 1 ms")}},
        HeartbeatCase{"Bounds", "21600000", "1", 6h + 1ms, {}}),
    [](const ::testing::TestParamInfo<HeartbeatCase>& info) { return std::string(info.param.name); });

TEST_F(SocketIoClientTest, UnreadableOpenPacketFailsTheOpenWithParseError) {
    struct Case {
        const char* name;
        Json fields;
    };
    const std::vector<Case> cases{
        {"NegativeTime", {{"pingTimeout", "-1"}}},
        {"DeepField", {{"upgrades", nestedArrays(30000)}}},
    };
    Client client(options(kWebSocketOnly));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = client.count("connect_error");
        server().control(QStringLiteral("/sio/open-packet"), {{"fields", c.fields}});
        client.socket->connect();
        ASSERT_TRUE(client.waitFor("connect_error", before + 1));
        EXPECT_EQ(client.last("connect_error"), Json({{"message", "parse error"}, {"data", nullptr}}));
        EXPECT_EQ(client.socket->managerState(), SocketIoSocket::ManagerState::closed);
    }
    ASSERT_TRUE(client.connectAndWait());  // the next open packet is the server's own
}

// --- listeners that change the socket while they run
// --------------------------------------------------------

TEST_F(SocketIoClientTest, ListenerRemovingListenersWhileRunning) {
    for (const QStringList& transports : {kWebSocketOnly, kPollingOnly}) {
        SCOPED_TRACE(transports.join(',').toStdString());
        Client client(options(transports));
        ASSERT_TRUE(client.connectAndWait());
        SocketIoSocket& socket = *client.socket;
        int once = 0;
        int victim = 0;
        int steady = 0;
        SocketIoSocket::ListenerId onceId = 0;
        SocketIoSocket::ListenerId victimId = 0;
        onceId = socket.on(QStringLiteral("tick"), [&](const Json&) {
            ++once;
            socket.off(onceId);
            socket.off(victimId);  // a later listener removed mid-dispatch is not called
        });
        victimId = socket.on(QStringLiteral("tick"), [&](const Json&) { ++victim; });
        socket.on(QStringLiteral("tick"), [&](const Json&) {
            if (++steady == 1) socket.on(QStringLiteral("tick"), [&](const Json&) { ++steady; });
        });
        server().control(QStringLiteral("/sio/raw"),
                         {{"messages", Json::array({{{"text", R"(2["tick",1])"}},
                                                    {{"text", R"(2["tick",2])"}},
                                                    {{"text", R"(2["tick",3])"}}})}});
        ASSERT_TRUE(spinUntil([&] { return steady >= 5; }));  // 1 + (1 + 1) + (1 + 1)
        spinFor(50ms);
        EXPECT_EQ(once, 1);
        EXPECT_EQ(victim, 0);
        EXPECT_EQ(steady, 5);
    }
}

// A listener that runs a nested event loop in which another socket of the thread reads an event of its
// own still holds its own event's value afterwards.
TEST_F(SocketIoClientTest, AListenerWaitingInANestedLoopKeepsItsEvent) {
    Client a(options(kWebSocketOnly));
    Client b(options(kWebSocketOnly));
    ASSERT_TRUE(a.connectAndWait());
    ASSERT_TRUE(b.connectAndWait());
    b.record("tick");
    const Json forA{{"from", "a"}, {"n", 1}};
    const Json forB{{"from", "b"}, {"list", {1, 2, 3}}};
    Json afterNested;
    a.socket->on(QStringLiteral("tick"), [&](const Json& data) {
        server().control(QStringLiteral("/push"),
                         {{"event", "tick"}, {"data", forB}, {"socketId", b.socket->id().toStdString()}});
        EXPECT_TRUE(b.waitFor("tick"));
        afterNested = data;
    });
    server().control(QStringLiteral("/push"),
                     {{"event", "tick"}, {"data", forA}, {"socketId", a.socket->id().toStdString()}});
    ASSERT_TRUE(spinUntil([&] { return !afterNested.is_null(); }));
    EXPECT_EQ(afterNested, forA);
    EXPECT_EQ(b.all("tick"), std::vector<Json>{forB});
}

struct ReentryCase {
    const char* name;
    QStringList transports;
    const char* where;  // the callback that ends the socket
    bool destroy;       // delete the socket (else dispose it)
};
void PrintTo(const ReentryCase& c, std::ostream* os) {
    *os << (c.destroy ? "delete in " : "dispose in ") << c.where << " over " << c.name;
}

class SocketIoReentryTest : public SocketIoClientTest, public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(SocketIoReentryTest, CallbackMayDisposeOrDeleteTheSocket) {
    const ReentryCase& c = GetParam();
    const std::string where = c.where;
    auto* socket = new SocketIoSocket(options(c.transports));
    QPointer<SocketIoSocket> watch(socket);
    socket->setAuth(devAuth());
    int calls = 0;
    int after = 0;
    bool ended = false;
    const auto end = [&] {
        ++calls;
        ended = true;
        if (c.destroy) {
            delete socket;
        } else {
            socket->dispose();
        }
    };
    const auto listen = [&](const char* event) {
        socket->on(QString::fromLatin1(event), [&, event](const Json&) {
            if (ended) {
                ++after;
            } else if (where == event) {
                end();
            }
        });
        // A second listener of the same event must not run once the first ended the socket.
        socket->on(QString::fromLatin1(event), [&](const Json&) {
            if (ended) ++after;
        });
    };
    for (const char* event : {"connect", "disconnect", "connect_error", "tick"}) listen(event);
    if (where == "open") socket->onManagerOpen([&] { end(); });
    if (where == "connect_error") server().control(QStringLiteral("/refuse"), {{"message", "nope"}});

    Acks silent;
    socket->connect();
    if (where == "ack") {
        server().control(QStringLiteral("/script"), {{"event", "op:silent"}, {"noReply", true}});
        socket->emit(QStringLiteral("op:silent"), Json::object(), silent.callback());
        socket->emit(QStringLiteral("test:echo"), Json::object(), [&](const Json&) { end(); });
        socket->emit(QStringLiteral("test:echo"), Json::object(), [&](const Json&) { ++after; });
    }
    if (where == "tick" || where == "disconnect") {
        ASSERT_TRUE(spinUntil([&] { return serverSockets().size() == 1; }));
    }
    if (where == "tick") {
        server().control(
            QStringLiteral("/sio/raw"),
            {{"messages", Json::array({{{"text", R"(2["tick",1])"}}, {{"text", R"(2["tick",2])"}}})}});
    }
    if (where == "disconnect") server().control(QStringLiteral("/drop"), {{"mode", "server"}});

    ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
    spinFor(300ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(silent.values.empty());
    EXPECT_EQ(watch.isNull(), c.destroy);
    if (!c.destroy) {
        EXPECT_FALSE(socket->connected());
        EXPECT_EQ(socket->managerState(), SocketIoSocket::ManagerState::closed);
        delete socket;
    }
    ASSERT_TRUE(spinUntil([&] { return serverSockets().empty(); }));
}

std::vector<ReentryCase> reentryCases() {
    std::vector<ReentryCase> out;
    for (const char* where : {"open", "connect", "tick", "ack", "disconnect", "connect_error"}) {
        for (bool destroy : {false, true}) {
            for (const auto& [name, transports] :
                 {std::pair{"WebSocket", kWebSocketOnly}, std::pair{"Polling", kPollingOnly}}) {
                out.push_back({name, transports, where, destroy});
            }
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Callbacks, SocketIoReentryTest, ::testing::ValuesIn(reentryCases()),
                         [](const ::testing::TestParamInfo<ReentryCase>& info) {
                             std::string where = info.param.where;
                             std::erase(where, '_');
                             return std::string(info.param.destroy ? "Delete" : "Dispose") + "In" + where +
                                    info.param.name;
                         });

}  // namespace
