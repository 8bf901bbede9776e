#pragma once

// The card under a message for each call room link it carries ("call-room-card:" and the code): whether
// the room is still open, how many people are in it and for how long it has run, or when it closed and how
// long it lasted, with Join; while the reader's own knock at the room waits, its progress instead.
//
// Only cards on screen look their room up, each code at most once every 20 seconds however many cards
// show it; one tick of the kit clock moves the running times of every card on screen.

#include <QString>
#include <chrono>
#include <memory>

#include "core/state/alive_token.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

// How often a card on screen looks its room up again.
inline constexpr std::chrono::milliseconds kCallRoomCardRefresh{20'000};

// How long a room lasted: whole minutes (at least one), with the hours from one hour on.
QString callRoomDuration(const i18n::Translator& tr, std::chrono::milliseconds lasted);

// The lookups and the tick that the cards of one account share; counts are for tests and benchmarks.
class CallRoomCardWorld;
struct CallRoomCardStats {
    int lookups = 0;       // "call-room:resolve" requests sent
    int bound = 0;         // cards on screen now
    bool ticking = false;  // the shared tick runs
};

// Installs the call room cards of message rows for the account of `container` until `alive` ends or
// another account installs its own; gives the installed world's statistics reader.
std::shared_ptr<CallRoomCardWorld> installCallRoomChatCards(state::ProviderContainer* container,
                                                            state::AliveToken alive);
CallRoomCardStats callRoomCardStats(const CallRoomCardWorld& world);

}  // namespace talemo::calls
