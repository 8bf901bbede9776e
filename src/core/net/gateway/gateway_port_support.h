#pragma once

// What the implementations of GatewayPort share (the gateway client and the tests' in-process fake), so both
// settle calls and deliver events the same way: the table of calls waiting for their acknowledgement and the
// delivery of one pushed event to one subscriber. Not for the areas.

#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_port.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::net {

// The calls in flight of one port. Each fails with its time-out ("Gateway timeout: <event>"); a reply in time
// settles it; a reply after that goes to its late hook or is dropped. Every step is logged under `logTag`.
//
// A call is kept inside its GatewayAck (GatewayAck::InFlight) in intrusive lists: settling one is constant
// time. The time-outs share one timer: calls of one time-out length are due in the order they went out, so
// each length is one list in that order and the timer waits for the earliest head. A call that failed while
// its acknowledgement may still come (a time-out, a dropped socket) stays known for its late
// acknowledgement, the latest kLateKept of them; an older one is forgotten (`onForget`).
class PendingCalls {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr std::size_t kLateKept = 256;

    PendingCalls(state::Clock& clock, QString logTag);
    // Fails the calls still waiting, as failAll does.
    ~PendingCalls();
    PendingCalls(const PendingCalls&) = delete;
    PendingCalls& operator=(const PendingCalls&) = delete;

    // Registers a call that went out (or is about to) on `socket`, with the socket's acknowledgement id
    // when it has one; its time-out starts now.
    void add(QString event, const std::shared_ptr<GatewayAck>& call, Millis timeout, const void* socket,
             bool failOnDisconnect, std::optional<std::uint64_t> ackId = std::nullopt);
    // Runs a call's emitted hook; a throw is logged.
    void emitted(const std::function<void()>& hook, const QString& event) const;
    // The reply of `call`, in time or late.
    void reply(GatewayAck& call, const Json& value);
    void reply(GatewayAck& call, const json::Node& value);
    void fail(GatewayAck& call, std::exception_ptr error);
    // Fails the fail-on-disconnect calls that went out on `socket` ("Socket disconnected: <event>").
    void failOnDisconnect(const void* socket);
    // `socket` is gone and can send no acknowledgement any more: forgets its failed calls kept for late
    // acknowledgements, and its waiting calls are no longer kept after their time-out.
    void forgetSocket(const void* socket);
    // Fails every call ("Socket disconnected: <event>") and forgets every failed one.
    void failAll();
    // Calls waiting for their acknowledgement.
    std::size_t size() const { return waiting_; }

    // Called with a kept failed call that is forgotten to make room (its socket may drop the
    // acknowledgement's handler).
    std::function<void(const GatewayAck& call)> onForget;

private:
    struct List {
        Millis timeout{0};  // the time-out of the calls in a waiting list
        GatewayAck* head = nullptr;
        GatewayAck* tail = nullptr;
        std::size_t size = 0;
    };
    static constexpr int kLateList = 0;  // lists_[0]: failed calls kept for late acknowledgements

    template <typename Reply>
    void replied(GatewayAck& call, const Reply& value);
    void link(GatewayAck& call, int list);
    std::shared_ptr<GatewayAck> unlink(GatewayAck& call);
    // Fails a waiting call and keeps it for its late acknowledgement.
    void failKept(GatewayAck& call, std::exception_ptr error);
    void keepLate(GatewayAck& call, std::shared_ptr<GatewayAck> keep);
    void expire();
    void arm();
    template <typename Pick>
    std::vector<std::shared_ptr<GatewayAck>> collect(Pick pick, bool waitingOnly) const;
    void late(GatewayAck& call, const Json& value) const;
    void late(GatewayAck& call, const json::Node& value) const;

    state::Clock& clock_;
    QString logTag_;
    std::vector<List> lists_;  // the late list, then one waiting list per time-out length
    std::size_t waiting_ = 0;
    std::unique_ptr<state::ClockTimer> timer_;
    Millis armedFor_{0};
};

// A JSON value as text: a string as it is, anything else in its JSON form.
QString gatewayJsonText(const Json& value);

// Hands one pushed event to one subscriber. A subscriber's failure (a malformed pushed record) is logged
// ("event handler threw") and keeps the event from no other subscriber, nor reaches the event loop.
void deliverEvent(const QString& logTag, const QString& event, const GatewayPort::EventHandler& handler,
                  const Json& payload);

}  // namespace talemo::net
