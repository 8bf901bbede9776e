#pragma once

// Pokes: the signed-in user's poke quota (the pokes left today and the daily limit, each unknown until the
// server's poke status ("poke:status") or a sent poke told it) and the stream of pokes other users send
// ("poke:received"), which the poke sound, the poke card and the window's shake listen to.

#include <QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/contracts/user.gen.h"
#include "core/platform/broadcast.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::net {
class GatewayFeature;
}

namespace talemo::notifications {

struct PokeState {
    std::optional<std::int64_t> remaining;
    std::optional<std::int64_t> limitPerDay;
    bool operator==(const PokeState&) const = default;
};

// One poke that arrived: who sent it.
struct PokeEvent {
    contracts::UserPayload from;
};

class PokeController : public state::Notifier<PokeState> {
public:
    PokeController();
    ~PokeController() override;

    PokeState build() override;
    // Sends a poke ("poke:send") and keeps the pokes left it answers (the limit stays); throws on refusal.
    QCoro::Task<std::int64_t> sendPoke(QString userId);
    // Asks for the poke status and keeps both counts; throws on failure.
    QCoro::Task<> refreshStatus();
    // The pokes that arrive while one listens (nothing is buffered); ends with the controller.
    platform::Broadcast<PokeEvent>& pokes() { return pokes_; }

private:
    void onReceived(const Json& payload);

    std::unique_ptr<net::GatewayFeature> gateway_;
    platform::Broadcast<PokeEvent> pokes_;
};
extern const state::NotifierProvider<PokeController> pokeControllerProvider;

// Plays the poke sound for every poke that arrives; read at start with the domain controllers.
extern const state::Provider<bool> pokeSoundReactorProvider;

}  // namespace talemo::notifications
