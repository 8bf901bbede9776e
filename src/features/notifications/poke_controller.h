#pragma once

// The poke quota of the signed-in user: the pokes left today and the daily limit, each unknown until the
// server's poke status ("poke:status") or a sent poke told it.

#include <QCoroTask>
#include <cstdint>
#include <optional>

#include "core/state/notifier.h"

namespace talemo::notifications {

struct PokeState {
    std::optional<std::int64_t> remaining;
    std::optional<std::int64_t> limitPerDay;
    bool operator==(const PokeState&) const = default;
};

class PokeController : public state::Notifier<PokeState> {
public:
    PokeState build() override { return {}; }
    // Sends a poke ("poke:send") and keeps the pokes left it answers (the limit stays); throws on refusal.
    QCoro::Task<std::int64_t> sendPoke(QString userId);
    // Asks for the poke status and keeps both counts; throws on failure.
    QCoro::Task<> refreshStatus();
};
extern const state::NotifierProvider<PokeController> pokeControllerProvider;

}  // namespace talemo::notifications
