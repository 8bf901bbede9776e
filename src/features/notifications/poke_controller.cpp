#include "features/notifications/poke_controller.h"

#include <nlohmann/json.hpp>

#include "core/media/playback/app_sound_player.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/ops/notification_ops.h"
#include "core/net/ops/notification_results.gen.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"

namespace talemo::notifications {

const state::NotifierProvider<PokeController> pokeControllerProvider("pokeControllerProvider");

PokeController::PokeController() : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("pokes"))) {}

PokeController::~PokeController() {
    pokes_.close();
}

PokeState PokeController::build() {
    gateway_->attach(ref());
    gateway_->on("poke:received", [this](const Json& payload) { onReceived(payload); });
    return {};
}

void PokeController::onReceived(const Json& payload) {
    if (!payload.is_object()) return;
    const auto from = payload.find("from");
    if (from == payload.end() || !from->is_object()) return;
    pokes_.add(PokeEvent{contracts::UserPayload::fromJson(*from)});
}

QCoro::Task<std::int64_t> PokeController::sendPoke(QString userId) {
    const auto ops = ref().read(net::notificationOpsProvider);
    auto sending = state::owned(aliveToken(), ops.sendPoke(userId));
    const std::int64_t remaining = co_await sending;
    setState(PokeState{.remaining = remaining, .limitPerDay = state().limitPerDay});
    co_return remaining;
}

QCoro::Task<> PokeController::refreshStatus() {
    const auto ops = ref().read(net::notificationOpsProvider);
    auto asking = state::owned(aliveToken(), ops.getPokeStatus());
    const net::PokeStatus status = co_await asking;
    setState(PokeState{.remaining = status.remaining, .limitPerDay = status.limit});
}

const state::Provider<bool> pokeSoundReactorProvider("pokeSoundReactorProvider", [](state::Ref& ref) {
    state::ProviderContainer* container = &ref.container();
    const state::AliveToken alive = ref.aliveToken();
    ref.read(pokeControllerProvider);
    auto& pokes = ref.read(pokeControllerProvider.notifier());
    auto sub = std::make_shared<platform::Broadcast<PokeEvent>::Subscription>(
        pokes.pokes().listen({.onData =
                                  [container, alive](const PokeEvent&) {
                                      if (!alive) return;
                                      if (auto player = container->read(media::appSoundPlayerProvider))
                                          player->play(media::AppSoundEvent::poke);
                                  },
                              .onError = {},
                              .onDone = {}}));
    ref.onDispose([sub] { sub->reset(); });
    return true;
});

}  // namespace talemo::notifications
