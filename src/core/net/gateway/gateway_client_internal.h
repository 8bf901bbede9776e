#pragma once

// The client's private records, shared by the sources of GatewayClient. Not for use elsewhere.

#include <nlohmann/json.hpp>

#include "core/net/completer.h"
#include "core/net/deadline.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_port_support.h"
#include "core/net/socketio/socket_io_client.h"
#include "core/state/clock.h"

namespace talemo::net {

// One dial attempt.
struct GatewayClient::Attempt {
    QString reason;
    Millis startedAt{0};
    Millis timeout{0};
    std::unique_ptr<Deadline> deadline;
    std::unique_ptr<state::ClockTimer> nudgeTimer;
    std::optional<Millis> dialed;
    std::optional<Millis> opened;
    std::weak_ptr<socketio::SocketIoSocket> socket;
    std::uint64_t openListener = 0;
};

// One call waiting for its socket to connect.
struct GatewayClient::Waiter {
    enum Outcome { connected, timedOut, gone };
    std::weak_ptr<socketio::SocketIoSocket> socket;
    std::uint64_t listener = 0;
    std::unique_ptr<state::ClockTimer> timer;
    std::function<void(int outcome)> then;  // empty once finished
};

// The probe's ping in flight.
struct GatewayClient::PingState {
    std::shared_ptr<Completer<bool>> done;
    std::unique_ptr<Deadline> deadline;
};

// A token refresh raced against a time limit before a dial.
struct GatewayClient::RefreshRace {
    std::shared_ptr<Completer<bool>> done;
    std::unique_ptr<state::ClockTimer> timer;
};

}  // namespace talemo::net
