#pragma once

// An in-process gateway for controller tests: a GatewayPort whose acknowledgements the test scripts (data,
// whole replies, refusals, silence, each with a delay on the test's clock), that pushes the events the test
// sends, and that keeps every call and emit it received, in order. Calls settle exactly as on the real
// client (time-outs, late acknowledgements, fail-fast and fail-on-disconnect, the frame limit), through the
// same code. Install it in a container with `net::gatewayPortProvider.overrideWithValue(fake)`; every area
// provider then hands out areas on it.
//
// The transport, the gateway client itself and one smoke test per operation area run against the
// development backend (DevServer); this fake is for what sits above the areas.

#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/net/gateway/gateway_port.h"
#include "core/state/alive_token.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::net {
class PendingCalls;
}  // namespace talemo::net

namespace talemo::test {

// How one scripted acknowledgement of FakeGateway answers.
struct FakeScript {
    // After the call arrived, on the test's clock; 0: through the event loop right away (as a socket reply
    // would come), never inside the call itself.
    std::chrono::milliseconds delay{0};
    // How many calls it answers; 0: every call of its event from now on.
    int times = 1;
    // Only calls whose payload holds each of these members (equal values) take it; null: any call.
    Json when = nullptr;
    // Answers before the scripts given earlier (a test changing what a standing answer says from now on).
    bool first = false;
};

class FakeGateway final : public net::GatewayPort {
public:
    using Millis = std::chrono::milliseconds;

    using Script = FakeScript;
    // One call or emit as it arrived.
    struct Received {
        QString event;
        Json payload;
        bool acked = false;  // an acknowledged call; false for a plain emit
        // The frame's text as the server would read it: `["event",payload]`, keys in the order sent.
        std::string raw() const;
    };

    // `clock` times the calls, the scripted delays and the waits for a connection.
    explicit FakeGateway(state::Clock& clock, QString logTag = QStringLiteral("socket"));
    // Fails whatever still waits, as a disposed client does.
    ~FakeGateway() override;

    // ---- scripted acknowledgements. The scripts of one event answer in the order they were given; a call
    // that no script answers gets no reply (it times out, like a silent server).
    // {"ok": true, "data": data}
    FakeGateway& reply(const QString& event, Json data, Script script = {});
    // `reply` as the whole acknowledgement, as it is.
    FakeGateway& replyWith(const QString& event, Json reply, Script script = {});
    // {"ok": true, "data": data(payload)}: an answer made from each call's payload (a backend's answer to a
    // change: the created chat with the title sent, the user named).
    FakeGateway& replyBy(const QString& event, std::function<Json(const Json& payload)> data,
                         Script script = {});
    // `reply(payload)` as the whole acknowledgement: an answer or a refusal, by the call's payload.
    FakeGateway& replyWithBy(const QString& event, std::function<Json(const Json& payload)> reply,
                             Script script = {});
    // {"ok": false, "error": error}
    FakeGateway& refuse(const QString& event, const QString& error, Script script = {});
    // No reply: the call fails at its own time-out.
    FakeGateway& silence(const QString& event, Script script = {});

    // ---- connection (connected from the start)
    // Dropping fails the fail-on-disconnect calls in flight; while down, fail-fast calls fail at once and
    // the others wait for the connection (20 s). Connecting sends the waiting calls.
    void setConnected(bool connected);
    void setFeatures(QSet<QString> features) { features_ = std::move(features); }

    // ---- pushed events: to every subscriber of `event` at once, in subscription order.
    void push(const QString& event, const Json& payload);
    std::size_t subscribers(const QString& event) const;

    // ---- what it received: calls when they go out (a call waiting for the connection once it is sent),
    // plain emits at once, connected or not (the real socket buffers them until it connects).
    const std::vector<Received>& received() const { return received_; }
    // The payloads of `event`, in order.
    std::vector<Json> payloads(const QString& event) const;
    // Acknowledged calls still waiting for their reply (scripted later, delayed or silent).
    std::size_t pending() const;

    // ---- GatewayPort
    void startCall(QString event, const Json& payload, net::GatewayCallFlags flags,
                   std::shared_ptr<net::GatewayAck> ack) override;
    void emit(const QString& event, const Json& payload) override;
    using GatewayPort::on;
    std::function<void()> on(const QString& event, EventHandler handler, const void* key = nullptr) override;
    bool connected() const override { return connected_; }
    bool hasFeature(const QString& name) const override { return features_.contains(name); }
    state::AliveToken aliveToken() const override { return alive_.token(); }
    const QString& logTag() const override { return logTag_; }

private:
    struct Answer {
        Json reply;
        std::function<Json(const Json&)> make = {};  // set: the reply made from the call's payload
        Millis delay{0};
        bool silent = false;
        int left = 1;         // 0: for good
        Json when = nullptr;  // the members a payload must hold; null: any
    };
    struct Subscription {
        std::uint64_t id = 0;
        QString event;
        const void* key = nullptr;
        std::shared_ptr<EventHandler> handler;
    };
    struct Parked {
        QString event;
        Json payload;
        net::GatewayCallFlags flags;
        std::shared_ptr<net::GatewayAck> ack;
        std::unique_ptr<state::ClockTimer> timer;  // the 20 s wait for a connection
    };

    FakeGateway& script(const QString& event, Answer answer, Script script);
    void send(const QString& event, const Json& payload, net::GatewayCallFlags flags,
              std::shared_ptr<net::GatewayAck> ack);
    void answer(const std::shared_ptr<net::GatewayAck>& call, const Json& payload);
    void deliver(const std::shared_ptr<net::GatewayAck>& call, Json reply);

    state::Clock& clock_;
    QString logTag_;
    state::Lifetime alive_;
    std::unique_ptr<net::PendingCalls> calls_;
    bool connected_ = true;
    QSet<QString> features_;
    std::map<QString, std::deque<Answer>> scripts_;
    std::vector<Received> received_;
    std::vector<Subscription> subscriptions_;
    std::uint64_t nextSubscription_ = 1;
    std::vector<std::shared_ptr<Parked>> parked_;
    // Timers of delayed replies; kept until the fake goes (one may be firing while a hook makes a call).
    std::vector<std::unique_ptr<state::ClockTimer>> delays_;
};

}  // namespace talemo::test
