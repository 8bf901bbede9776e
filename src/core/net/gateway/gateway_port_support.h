#pragma once

// What the implementations of GatewayPort share (the gateway client and the tests' in-process fake), so both
// settle calls and deliver events the same way: the table of calls waiting for their acknowledgement and the
// delivery of one pushed event to one subscriber. Not for the areas.

#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_port.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::net {

// One call that went out and waits for its acknowledgement.
struct PendingCall {
    QString event;
    std::shared_ptr<GatewayAck> ack;
    const void* socket = nullptr;  // what it went out on (identity only)
    bool failOnDisconnect = false;
    std::unique_ptr<state::ClockTimer> timer;  // its time-out; gone once settled
};

// The calls in flight of one port. Each fails with its time-out ("Gateway timeout: <event>"); a reply in time
// settles it; a reply after that goes to its late hook or is dropped. Every step is logged under `logTag`.
class PendingCalls {
public:
    using Millis = std::chrono::milliseconds;

    PendingCalls(state::Clock& clock, QString logTag);
    // Fails the calls still waiting, as failAll does.
    ~PendingCalls();
    PendingCalls(const PendingCalls&) = delete;
    PendingCalls& operator=(const PendingCalls&) = delete;

    // Registers a call that is about to go out; its time-out starts now.
    std::shared_ptr<PendingCall> add(QString event, std::shared_ptr<GatewayAck> ack, Millis timeout,
                                     const void* socket, bool failOnDisconnect);
    // Runs a call's emitted hook; a throw is logged.
    void emitted(const std::function<void()>& hook, const QString& event) const;
    // The reply of `call`, in time or late.
    void reply(const std::shared_ptr<PendingCall>& call, const Json& value);
    void fail(const std::shared_ptr<PendingCall>& call, std::exception_ptr error);
    // Fails the fail-on-disconnect calls that went out on `socket` ("Socket disconnected: <event>").
    void failOnDisconnect(const void* socket);
    // Fails every call ("Socket disconnected: <event>").
    void failAll();
    std::size_t size() const { return calls_.size(); }

private:
    void settle(const std::shared_ptr<PendingCall>& call);
    void late(const PendingCall& call, const Json& value) const;

    state::Clock& clock_;
    QString logTag_;
    std::vector<std::shared_ptr<PendingCall>> calls_;
};

// A JSON value as text: a string as it is, anything else in its JSON form.
QString gatewayJsonText(const Json& value);

// Hands one pushed event to one subscriber. A subscriber's failure (a malformed pushed record) is logged
// ("event handler threw") and keeps the event from no other subscriber, nor reaches the event loop.
void deliverEvent(const QString& logTag, const QString& event, const GatewayPort::EventHandler& handler,
                  const Json& payload);

}  // namespace talemo::net
