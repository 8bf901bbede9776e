#pragma once

// Fixture and access helpers for the gateway client's tests: a development backend per test, the manual
// clock for every timer of the client, a network watch of the test's own, a scripted token source.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_client_internal.h"
#include "core/net/gateway/gateway_ops_support.h"
#include "core/net/gateway/reconnect_policy.h"
#include "core/net/network_watch.h"
#include "dev_server.h"
#include "manual_clock.h"
#include "net_test_util.h"
#include "run_task.h"

namespace talemo::net {

// Reaches the supervisor's private state, and makes raw acknowledged calls.
struct GatewayClientTestPeer {
    // The acknowledged data as it came.
    static QCoro::Task<Json> ack(GatewayClient& c, const QString& event, const Json& payload = Json::object(),
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        return c.request(event, payload, &ops::readAsIs, timeout);
    }
    template <typename T>
    static QCoro::Task<T> ackCall(GatewayClient& c, const QString& event,
                                  std::function<T(const Json&)> readReply, const Json& payload,
                                  GatewayAckOptions<T> options = {}) {
        return c.ackCall<T>(event, payload, std::move(readReply), std::move(options));
    }
    static int failures(const GatewayClient& c) { return c.policy_->failures(); }
    static bool throttled(const GatewayClient& c) { return c.policy_->throttled(); }
    static std::chrono::milliseconds dialTimeout(const GatewayClient& c) { return c.policy_->dialTimeout(); }
    static bool dialing(const GatewayClient& c) { return c.attempt_ != nullptr; }
    static bool transportOpened(const GatewayClient& c) {
        return c.attempt_ && c.attempt_->opened.has_value();
    }
    static bool dialTimerArmed(const GatewayClient& c) { return c.dialTimer_->isActive(); }
    static bool probing(const GatewayClient& c) { return c.probing_; }
    static bool probeTimerArmed(const GatewayClient& c) { return c.probeTimer_->isActive(); }
    static std::size_t pendingCalls(const GatewayClient& c) { return c.calls_->size() + c.waiters_.size(); }
};

}  // namespace talemo::net

namespace talemo::test {

using GatewayPeer = net::GatewayClientTestPeer;

// The envelope's data as a plain function, for ackCall.
inline Json readAck(const Json& value) {
    return net::ackData(value);
}

// Starts a task and returns where its outcome lands, so a test can move the clock while it runs.
template <typename T>
std::shared_ptr<detail::TaskOutcome<T>> startTask(QCoro::Task<T> task) {
    auto out = std::make_shared<detail::TaskOutcome<T>>();
    detail::collect(std::move(task), out);
    return out;
}

// The text form of a task's failure ("GatewayAckLost: Gateway timeout: x"); empty when it did not fail
// with a gateway error.
template <typename T>
QString gatewayFailure(const std::shared_ptr<detail::TaskOutcome<T>>& out) {
    if (!out->error) return {};
    try {
        std::rethrow_exception(out->error);
    } catch (const net::GatewayException& e) {
        return e.toString();
    } catch (...) {
        return QStringLiteral("<other error>");
    }
}

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        tokens = std::make_shared<TestTokenSource>();
    }
    void TearDown() override {
        clients.clear();
        spinFor(std::chrono::milliseconds(10));  // let torn-down sockets go
    }

    net::GatewayClient& make(net::GatewayClientOptions options = {}) {
        options.clock = &clock;
        options.networkWatch = &watch;
        clients.push_back(std::make_unique<net::GatewayClient>(tokens, options));
        return *clients.back();
    }
    net::GatewayClient& connected(net::GatewayClientOptions options = {}) {
        auto& c = make(std::move(options));
        c.connect(tokens->token);
        EXPECT_TRUE(spinUntil([&] { return c.connected(); })) << "no connection";
        return c;
    }
    // A background account: no periodic probes, so the clock may move far without traffic.
    static net::GatewayClientOptions background() {
        return {.active = false, .logTag = QStringLiteral("socket")};
    }
    bool waitLog(const QString& message, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return spinUntil([&] { return log.has(message); }, timeout);
    }
    Json sockets() { return server.query(QStringLiteral("/sockets")); }
    Json received(const QString& event) { return server.query(QStringLiteral("/received?event=") + event); }
    // Lets the current dial's transport open, then moves the clock by `by`.
    void advanceAfterOpen(net::GatewayClient& c, std::chrono::milliseconds by) {
        EXPECT_TRUE(spinUntil([&] { return GatewayPeer::transportOpened(c) || !GatewayPeer::dialing(c); }));
        clock.advance(by);
    }

    // Declared before the clients: they are destroyed first.
    LogCapture log;
    DevServer server;
    ManualClock clock;
    net::NetworkWatch watch;
    std::shared_ptr<TestTokenSource> tokens;
    std::vector<std::unique_ptr<net::GatewayClient>> clients;
};

}  // namespace talemo::test
