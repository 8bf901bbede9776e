#pragma once

// Base of the per-area operation clients. An area client is a light handle on one GatewayClient, made by
// the client's accessor (`client.voice()`) and cheap to copy or drop. Its methods are not coroutines of
// their own: each returns the task of an acknowledged call on the client, so a task never refers to the
// handle that made it. A method that has to await more than one call is written as a free coroutine that
// takes the client pointer and the liveness token by value and checks the token after every await.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_client.h"

namespace talemo::net {

class GatewayArea {
public:
    using Millis = std::chrono::milliseconds;

    explicit GatewayArea(GatewayClient& client) : client_(&client) {}

    GatewayClient& client() const { return *client_; }

protected:
    // One acknowledged operation whose data `read` turns into the result (definitions in gateway_ops.h).
    template <typename R>
    QCoro::Task<R> request(QString event, Json payload, R (*read)(const Json&),
                           std::optional<Millis> timeout = std::nullopt) const;
    // One acknowledged operation whose data is ignored.
    QCoro::Task<> requestNone(QString event, Json payload, std::optional<Millis> timeout = std::nullopt) const;
    // The acknowledged data itself (every acknowledged call is checked against the frame limit first).
    QCoro::Task<Json> ack(QString event, Json payload, std::optional<Millis> timeout = std::nullopt) const;
    // An acknowledged call with the full options (fail fast, fail on disconnect, late acknowledgements).
    template <typename T>
    QCoro::Task<T> ackCall(QString event, std::function<T(const Json&)> parser, Json payload,
                           GatewayAckOptions<T> options = {}) const;
    // A plain emit, no acknowledgement.
    void emit(const QString& event, const Json& payload) const;
    // Expires when the client is destroyed: free coroutines check it after every await.
    state::AliveToken aliveToken() const { return client_->alive_.token(); }
    bool connected() const { return client_->connected(); }

private:
    GatewayClient* client_;
};

}  // namespace talemo::net
