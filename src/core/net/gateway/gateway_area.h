#pragma once

// Base of the per-area operation clients. An area client is a light handle on one GatewayPort (the account's
// gateway client, or the tests' fake), handed out by its provider (`ref.watch(voiceOpsProvider)`) and cheap
// to copy or drop; it keeps its port alive. Its methods are not coroutines of their own: each returns the
// task of one acknowledged call on the port, so a task never refers to the handle that made it. A method
// that has to await more than one call is written as a free coroutine that takes the port and its liveness
// token by value and checks the token after every await.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_port.h"

namespace talemo::net {

class GatewayArea {
public:
    using Millis = std::chrono::milliseconds;

    // `port` must not be null.
    explicit GatewayArea(std::shared_ptr<GatewayPort> port);

    GatewayPort& port() const { return *port_; }
    // Handles on the same port are equal.
    bool operator==(const GatewayArea& other) const { return port_ == other.port_; }

protected:
    // One acknowledged operation whose data `read` turns into the result.
    template <typename Read>
    auto request(QString event, const Json& payload, Read read,
                 std::optional<Millis> timeout = std::nullopt) const {
        return port_->request(std::move(event), payload, std::move(read), timeout);
    }
    // One acknowledged operation whose data is ignored.
    QCoro::Task<> requestNone(QString event, const Json& payload,
                              std::optional<Millis> timeout = std::nullopt) const {
        return port_->requestNone(std::move(event), payload, timeout);
    }
    // The acknowledged data itself.
    QCoro::Task<Json> ack(QString event, const Json& payload,
                          std::optional<Millis> timeout = std::nullopt) const;
    // An acknowledged call with the full options (fail fast, fail on disconnect, late acknowledgements);
    // `readReply` sees the whole reply.
    template <typename T, typename Read>
    QCoro::Task<T> ackCall(QString event, const Json& payload, Read readReply,
                           GatewayAckOptions<T> options = {}) const {
        return port_->ackCall<T>(std::move(event), payload, std::move(readReply), std::move(options));
    }
    // A plain emit, no acknowledgement.
    void emit(const QString& event, const Json& payload) const { port_->emit(event, payload); }
    // Expires when the port is destroyed: free coroutines check it after every await.
    state::AliveToken aliveToken() const { return port_->aliveToken(); }
    bool connected() const { return port_->connected(); }

private:
    std::shared_ptr<GatewayPort> port_;
};

}  // namespace talemo::net
