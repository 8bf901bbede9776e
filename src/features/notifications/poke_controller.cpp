#include "features/notifications/poke_controller.h"

#include "core/net/ops/notification_ops.h"
#include "core/net/ops/notification_results.gen.h"

namespace talemo::notifications {

const state::NotifierProvider<PokeController> pokeControllerProvider("pokeControllerProvider");

QCoro::Task<std::int64_t> PokeController::sendPoke(QString userId) {
    auto alive = aliveToken();
    const auto ops = ref().read(net::notificationOpsProvider);
    auto sending = ops.sendPoke(userId);
    const std::int64_t remaining = co_await sending;
    if (alive) setState(PokeState{.remaining = remaining, .limitPerDay = state().limitPerDay});
    co_return remaining;
}

QCoro::Task<> PokeController::refreshStatus() {
    auto alive = aliveToken();
    const auto ops = ref().read(net::notificationOpsProvider);
    auto asking = ops.getPokeStatus();
    const net::PokeStatus status = co_await asking;
    if (alive) setState(PokeState{.remaining = status.remaining, .limitPerDay = status.limit});
}

}  // namespace talemo::notifications
