#include "core/net/ops/bootstrap_ops.h"

#include "core/contracts/bootstrap.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace std::chrono_literals;

const state::Provider<BootstrapOps> bootstrapOpsProvider =
    ops::areaProvider<BootstrapOps>("bootstrapOpsProvider");

QCoro::Task<contracts::ReadySnapshot> BootstrapOps::ready() const {
    return request(QStringLiteral("bootstrap:ready"), Json::object(),
                   &ops::readRecord<contracts::ReadySnapshot>, 45s);
}

}  // namespace talemo::net
