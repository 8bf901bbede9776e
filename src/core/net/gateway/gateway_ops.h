#pragma once

// What the sources of the typed operations include: the area base and the payload builder and readers.

#include "core/net/gateway/gateway_area.h"
#include "core/net/gateway/gateway_ops_support.h"
#include "core/net/net_providers.h"
#include "core/state/provider.h"

namespace talemo::net::ops {

// The provider of an area client: the area on the container's gateway port.
template <typename Area>
state::Provider<Area> areaProvider(const char* name) {
    return state::Provider<Area>(name, [](state::Ref& ref) { return Area(ref.watch(gatewayPortProvider)); });
}

// The record in the data of a whole acknowledgement, for calls whose reader sees the reply; a failed
// acknowledgement fails as ackData does.
template <typename T>
T readAckRecord(const Json& reply) {
    return readRecord<T>(ackData(reply));
}

// A task that is done at once: an operation that needs no call.
template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}
inline QCoro::Task<> ready() {
    co_return;
}

}  // namespace talemo::net::ops
