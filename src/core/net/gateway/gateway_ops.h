#pragma once

// The common call of the typed operations: one acknowledged operation, its data read into the result.
// Included by the operation sources only.

#include "core/net/gateway/gateway_area.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_ops_support.h"

namespace talemo::net {

template <typename R>
QCoro::Task<R> GatewayClient::request(QString event, Json payload, R (*read)(const Json&),
                                      std::optional<Millis> timeout) {
    const Json data = co_await ack(event, payload, timeout);
    co_return read(data);
}

template <typename R>
QCoro::Task<R> GatewayArea::request(QString event, Json payload, R (*read)(const Json&),
                                    std::optional<Millis> timeout) const {
    return client_->request(std::move(event), std::move(payload), read, timeout);
}

template <typename T>
QCoro::Task<T> GatewayArea::ackCall(QString event, std::function<T(const Json&)> parser, Json payload,
                                    GatewayAckOptions<T> options) const {
    return client_->ackCall<T>(event, std::move(parser), payload, std::move(options));
}

namespace ops {

// The record in the data of a whole acknowledgement, for calls whose parser sees the envelope; a failed
// acknowledgement fails as parseAck does.
template <typename T>
T readAckRecord(const Json& value) {
    return readRecord<T>(GatewayClient::parseAck(value));
}

}  // namespace ops

}  // namespace talemo::net
