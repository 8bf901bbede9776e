#pragma once

// The common call of the typed operations: one acknowledged operation, its data read into the result.
// Included by the operation sources only.

#include "core/net/gateway_client.h"
#include "core/net/gateway_ops_support.h"

namespace talemo::net {

template <typename R>
QCoro::Task<R> GatewayClient::request(QString event, Json payload, R (*read)(const Json&),
                                      std::optional<Millis> timeout) {
    const Json data = co_await ack(event, payload, timeout);
    co_return read(data);
}

}  // namespace talemo::net
