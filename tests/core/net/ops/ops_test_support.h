#pragma once

// Fixture of the typed gateway operations: one development backend per suite, a connected client per test,
// and a table runner that scripts each operation's reply, calls it, and checks the exact payload the server
// received and the result (in JSON form).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "../gateway_test_support.h"
#include "areas.h"
#include "fake_gateway.h"

namespace talemo::test {

// ---- results in JSON form, for comparison
inline Json asJson(const Json& v) {
    return v;
}
inline Json asJson(const QString& v) {
    return v.toStdString();
}
inline Json asJson(bool v) {
    return v;
}
inline Json asJson(std::int64_t v) {
    return v;
}
inline Json asJson(const QStringList& v) {
    Json out = Json::array();
    for (const QString& s : v) out.push_back(s.toStdString());
    return out;
}
template <typename T>
requires requires(const T& t) {
    t.toJson();
}
Json asJson(const T& v) {
    return v.toJson();
}
template <typename T>
Json asJson(const std::optional<T>& v) {
    return v ? asJson(*v) : Json();
}
template <typename T>
Json asJson(const json::Optional<T>& v) {
    return v ? asJson(*v) : Json();
}
template <typename T>
Json asJson(const std::vector<T>& v) {
    Json out = Json::array();
    for (const T& item : v) out.push_back(asJson(item));
    return out;
}
// An operation's outcome as JSON (null for operations without a result).
template <typename T>
QCoro::Task<Json> asJsonTask(QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        co_return Json();
    } else {
        const T value = co_await std::move(task);
        co_return asJson(value);
    }
}

// Makes a call on the areas and gives its outcome in JSON form; its parameters are copies.
using OpCall = std::function<QCoro::Task<Json>(const Areas&)>;

// A gateway client of a test with the container that hands out its areas, as features reach them.
class OpsClient : public Areas {
public:
    explicit OpsClient(std::shared_ptr<net::GatewayClient> client)
        : Areas(client), client_(std::move(client)) {}

    net::GatewayClient& gateway() const { return *client_; }
    std::weak_ptr<net::GatewayClient> weak() const { return client_; }
    bool connected() const { return client_->connected(); }
    void connect(const QString& token) const { client_->connect(token); }
    const QSet<QString>& features() const { return client_->features(); }
    void dispose() const { client_->dispose(); }

private:
    std::shared_ptr<net::GatewayClient> client_;
};

// A background gateway client (on `clock` and `watch` where given) with the access token of a test server's
// account, connecting; the caller waits until it is connected.
inline std::unique_ptr<OpsClient> connectingOpsClient(const QString& token, state::Clock* clock,
                                                      net::NetworkWatch* watch) {
    net::GatewayClientOptions options{.active = false, .logTag = QStringLiteral("socket")};
    options.clock = clock;
    options.networkWatch = watch;
    auto client = std::make_unique<OpsClient>(
        std::make_shared<net::GatewayClient>(std::make_shared<TestTokenSource>(token), options));
    client->connect(token);
    return client;
}

// A demo account's background gateway client on a running test server, connected; null when the server gives
// no token for `name` or the client does not connect.
inline std::unique_ptr<OpsClient> connectedDemoClient(DevServer& server, const QString& name,
                                                      state::Clock* clock, net::NetworkWatch* watch) {
    const QString token = server.demoAccessToken(name);
    if (token.isEmpty()) return nullptr;
    auto client = connectingOpsClient(token, clock, watch);
    if (!spinUntil([&] { return client->connected(); })) return nullptr;
    return client;
}

// One row of an operation table.
struct OpCase {
    QString op;
    OpCall call;
    Json payload;  // what the server must receive, keys in order
    Json data;     // the acknowledged data the server answers with
    Json result;   // the expected result in JSON form
};

// One row of a time-out table: the server stays silent; the call still waits just before `timeout` and fails
// with the time-out of `op` at it.
struct TimeoutCase {
    QString op;
    std::chrono::milliseconds timeout;
    OpCall call;
};

// One row of a table of answers of the wrong shape that fail in the reader, not as a gateway error.
struct ReaderErrorCase {
    QString op;
    Json data;  // the acknowledged data the server answers with
    OpCall call;
};

// One row of a table of answers of the wrong shape, with the exact failure text.
struct FailureCase {
    QString op;
    Json data;  // the acknowledged data the server answers with
    OpCall call;
    std::string failure;
};

// The expected result of a read-only record (one without a JSON form) read from `data`: its text form.
template <typename T>
Json textOf(const Json& data) {
    return T::fromJson(data).toString().toStdString();
}

// The expected result of a record read from `data`.
template <typename T>
Json recordOf(const Json& data) {
    return T::fromJson(data).toJson();
}
template <typename T>
Json recordsOf(const Json& list) {
    Json out = Json::array();
    for (const Json& item : list) out.push_back(T::fromJson(item).toJson());
    return out;
}

// A received payload with its conversation key checked (44 characters of Base64, 32 bytes) and replaced by
// "K", so that the rest can be compared.
inline Json withKeyChecked(const Json& received) {
    Json p = Json::parse(received["raw"].get<std::string>())[1];
    const std::string key = p.value("encKey", "");
    EXPECT_EQ(key.size(), 44u);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(key)).size(), 32);
    p["encKey"] = "K";
    return p;
}

// The table runners, over the backend of a fixture: the development backend (OpsTest) or the in-process fake
// (FakeOpsTest). A row's call gets the areas of the fixture's connected client.
class OpsFixture : public ::testing::Test {
protected:
    // ---- the backend
    // The next call of `op` gets `reply` as its whole acknowledgement, after `delay` (real time for the
    // development backend, the manual clock for the fake).
    virtual void scriptReply(const QString& op, const Json& reply,
                             std::chrono::milliseconds delay = std::chrono::milliseconds(0)) = 0;
    // The next call of `op` gets no reply.
    virtual void scriptSilence(const QString& op) = 0;
    // What arrived under `op`, oldest first: {"raw", "payload", "acked"} each.
    virtual Json received(const QString& op) = 0;

    void script(const QString& op, const Json& data) { scriptReply(op, Json{{"ok", true}, {"data", data}}); }
    void scriptError(const QString& op, const QString& error) {
        scriptReply(op, Json{{"ok", false}, {"error", error.toStdString()}});
    }
    // The raw JSON text of the last arguments `op` was received with.
    std::string lastRaw(const QString& op) {
        const Json got = received(op);
        if (got.empty()) return {};
        return got.back()["raw"].get<std::string>();
    }
    static std::string rawOf(const QString& op, const Json& payload) {
        return Json::array({op.toStdString(), payload}).dump();
    }

    // Runs every row: scripts the reply, calls, and checks the payload's exact text and the result.
    void runTable(const Areas& c, const std::vector<OpCase>& cases) {
        for (const OpCase& tc : cases) {
            SCOPED_TRACE(tc.op.toStdString() + " " + tc.payload.dump());
            const std::size_t before = received(tc.op).size();
            script(tc.op, tc.data);
            auto out = startTask(tc.call(c));
            ASSERT_TRUE(spinUntil([&] { return out->done; }));
            if (out->error) {
                ADD_FAILURE() << "failed: " << errorOf(out->error);
                continue;
            }
            EXPECT_EQ(*out->value, tc.result);
            const Json got = received(tc.op);
            ASSERT_EQ(got.size(), before + 1);
            EXPECT_EQ(got.back()["raw"].get<std::string>(), rawOf(tc.op, tc.payload));
        }
    }
    static std::string errorOf(const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            return x.what();
        } catch (...) {
            return "<unknown>";
        }
    }
    // Runs one call and returns its failure's text ("GatewayException: ...", or a reader's what()).
    std::string failureOf(OpCall call, const Areas& c) {
        auto out = startTask(call(c));
        EXPECT_TRUE(spinUntil([&] { return out->done; }));
        if (!out->error) return "<no failure>";
        return errorOf(out->error);
    }
    // Runs every row against a silent backend: no failure a millisecond before the row's time-out, the
    // time-out of its operation at it.
    void runTimeouts(const Areas& c, const std::vector<TimeoutCase>& cases) {
        using std::chrono::milliseconds;
        for (const TimeoutCase& tc : cases) {
            SCOPED_TRACE(tc.op.toStdString() + " " + std::to_string(tc.timeout.count()) + "ms");
            scriptSilence(tc.op);
            const std::size_t before = received(tc.op).size();
            auto out = startTask(tc.call(c));
            ASSERT_TRUE(spinUntil([&] { return received(tc.op).size() == before + 1; }));
            clock.advance(tc.timeout - milliseconds(1));
            spinFor(milliseconds(20));
            EXPECT_FALSE(out->done);
            clock.advance(milliseconds(1));
            ASSERT_TRUE(spinUntil([&] { return out->done; }));
            EXPECT_EQ(gatewayFailure(out), "GatewayAckLost: Gateway timeout: " + tc.op);
        }
    }
    // Runs every row: scripts the answer, and checks that the call fails in its reader (not as a gateway
    // error).
    void runReaderErrors(const Areas& c, const std::vector<ReaderErrorCase>& cases) {
        for (const ReaderErrorCase& tc : cases) {
            SCOPED_TRACE(tc.op.toStdString() + " " + tc.data.dump());
            script(tc.op, tc.data);
            auto out = startTask(tc.call(c));
            ASSERT_TRUE(spinUntil([&] { return out->done; }));
            if (!out->error) {
                ADD_FAILURE() << "no failure";
                continue;
            }
            EXPECT_EQ(gatewayFailure(out), "<other error>")
                << "a reader failure, not a gateway error: " << errorOf(out->error);
        }
    }
    // Runs every row: scripts the answer, and checks the call's exact failure text.
    void runFailures(const Areas& c, const std::vector<FailureCase>& cases) {
        for (const FailureCase& tc : cases) {
            SCOPED_TRACE(tc.op.toStdString() + " " + tc.data.dump());
            script(tc.op, tc.data);
            EXPECT_EQ(failureOf(tc.call, c), tc.failure);
        }
    }
    // The backend refuses `op` with `error`: the call fails with a gateway error of that text.
    void expectRefusal(const Areas& c, const QString& op, const QString& error, const OpCall& call) {
        SCOPED_TRACE(op.toStdString());
        scriptError(op, error);
        auto out = startTask(call(c));
        ASSERT_TRUE(spinUntil([&] { return out->done; }));
        EXPECT_EQ(gatewayFailure(out), "GatewayException: " + error);
    }

    LogCapture log;
    ManualClock clock;
};

// The first rows of a table: what a smoke test over the development backend runs.
inline std::vector<OpCase> firstRows(std::vector<OpCase> cases, std::size_t count = 3) {
    if (cases.size() > count) cases.resize(count);
    return cases;
}

// Against the development backend: one server per suite, a connected client per test. For the transport
// and one smoke test per area.
class OpsTest : public OpsFixture {
public:
    static void SetUpTestSuite() {
        server_ = new DevServer();
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

protected:
    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        server_->control(QStringLiteral("/reset"), Json::object());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server_->baseUrl()));
        tokens = std::make_shared<TestTokenSource>();
    }
    void TearDown() override {
        std::vector<std::weak_ptr<net::GatewayClient>> left;
        for (const auto& c : clients) left.push_back(c->weak());
        clients.clear();
        // A call still waiting on its acknowledgement keeps its client alive, and the client uses this
        // fixture's clock and network watch: the test ends once every client has gone (or after a while).
        spinUntil(
            [&] { return std::all_of(left.begin(), left.end(), [](const auto& w) { return w.expired(); }); },
            std::chrono::seconds(2));
        spinFor(std::chrono::milliseconds(10));
    }

    DevServer& server() { return *server_; }
    OpsClient& make() {
        // A background account: no probes, so the manual clock moves only the calls' own timers.
        net::GatewayClientOptions options{.active = false, .logTag = QStringLiteral("socket")};
        options.clock = &clock;
        options.networkWatch = &watch;
        clients.push_back(std::make_unique<OpsClient>(std::make_shared<net::GatewayClient>(tokens, options)));
        return *clients.back();
    }
    OpsClient& connected() {
        auto& c = make();
        c.connect(tokens->token);
        EXPECT_TRUE(spinUntil([&] { return c.connected(); })) << "no connection";
        return c;
    }

    void scriptReply(const QString& op, const Json& reply,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0)) override {
        server_->control(
            QStringLiteral("/script"),
            {{"event", op.toStdString()}, {"reply", reply}, {"delayMs", delay.count()}, {"times", 1}});
    }
    void scriptSilence(const QString& op) override {
        server_->control(QStringLiteral("/script"),
                         {{"event", op.toStdString()}, {"noReply", true}, {"times", 1}});
    }
    Json received(const QString& op) override {
        return server_->query(QStringLiteral("/received?event=") + op);
    }

    net::NetworkWatch watch;
    std::shared_ptr<TestTokenSource> tokens;
    std::vector<std::unique_ptr<OpsClient>> clients;

private:
    static inline DevServer* server_ = nullptr;
};

// The areas on the fake, with the fake itself.
class FakeClient : public Areas {
public:
    explicit FakeClient(std::shared_ptr<FakeGateway> fake) : Areas(fake), fake_(std::move(fake)) {}
    FakeGateway& gateway() const { return *fake_; }
    bool connected() const { return fake_->connected(); }

private:
    std::shared_ptr<FakeGateway> fake_;
};

// Against the in-process fake, on the manual clock: the typed reading of replies, time-outs, hooks.
class FakeOpsTest : public OpsFixture {
protected:
    void SetUp() override { client_ = std::make_unique<FakeClient>(std::make_shared<FakeGateway>(clock)); }
    void TearDown() override { client_.reset(); }

    const FakeClient& connected() { return *client_; }
    FakeGateway& gateway() { return client_->gateway(); }

    void scriptReply(const QString& op, const Json& reply,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0)) override {
        gateway().replyWith(op, reply, {.delay = delay});
    }
    void scriptSilence(const QString& op) override { gateway().silence(op); }
    Json received(const QString& op) override {
        Json out = Json::array();
        for (const FakeGateway::Received& r : gateway().received()) {
            if (r.event == op) out.push_back({{"raw", r.raw()}, {"payload", r.payload}, {"acked", r.acked}});
        }
        return out;
    }

private:
    std::unique_ptr<FakeClient> client_;
};

}  // namespace talemo::test

namespace talemo::contracts {
// Read-only records have no JSON form: they are compared by their text form. Found by argument-dependent
// lookup from the templates of the fixture.
template <typename T>
requires(!requires(const T& t) { t.toJson(); }) && requires(const T& t) {
    t.toString();
}
Json asJson(const T& v) {
    return v.toString().toStdString();
}
}  // namespace talemo::contracts
