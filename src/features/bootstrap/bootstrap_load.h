#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "core/net/gateway/gateway_feature.h"
#include "core/net/rest/bootstrap_retry.h"
#include "core/state/alive_token.h"
#include "core/state/error_text.h"

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::state {
class Ref;
}  // namespace talemo::state

namespace talemo::bootstrap {

// A controller's own load of its data: true when it worked (a false result is retried).
using Load = std::function<QCoro::Task<bool>()>;

// The attempt of a retry loop that calls `load` only while `alive` lives: an attempt of a disposed owner
// reports failure without touching it (the loop then ends, as its owner is gone).
net::BootstrapRetry::Attempt aliveAttempt(state::AliveToken alive, Load load);

// Runs `load` in the feature's retry loop (net::GatewayFeature::runBootstrap) while `alive` lives.
void runLoad(net::GatewayFeature& gateway, state::AliveToken alive, Load load);

// The usual bootstrap wiring of a domain controller, made in its build: on a fallback `load` runs in the
// feature's retry loop, a reset cancels that loop, and a snapshot cancels it and goes to `takeSnapshot`.
// `gateway` is the controller's own feature and outlives the build of `ref`.
void loadOnBootstrap(const state::Ref& ref, net::GatewayFeature& gateway, state::AliveToken alive, Load load,
                     std::function<void(const contracts::ReadySnapshot&)> takeSnapshot);

// A `Load` body that asks for one record: awaits `fetch()` and, while `alive` lives, hands the record to
// `take`. True when the record was taken; a failure (of the request or of `take`) is logged as `failureLine`
// and the error's text, and gives false. `take` runs only while its owner lives, so it may use the owner.
template <class Record>
QCoro::Task<bool> loadRecord(state::AliveToken alive, std::function<QCoro::Task<Record>()> fetch,
                             std::function<void(Record)> take, QString failureLine) {
    try {
        auto fetching = fetch();
        Record record = co_await std::move(fetching);
        if (!alive) co_return false;
        take(std::move(record));
        co_return true;
    } catch (...) {
        state::warnCaught(failureLine, std::current_exception());
        co_return false;
    }
}

// The record of an update the backend pushed (a gateway event's payload): none for a payload that is no
// object; none, logged as `failureLine` and the error's text, for one that does not read as a `Record`.
template <class Record, class Payload>
std::optional<Record> pushedRecord(const Payload& payload, const QString& failureLine) {
    if (!payload.is_object()) return std::nullopt;
    try {
        return Record::fromJson(payload);
    } catch (...) {
        state::warnCaught(failureLine, std::current_exception());
        return std::nullopt;
    }
}

}  // namespace talemo::bootstrap
