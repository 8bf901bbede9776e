#include "features/voice/ui_state/popout_command_slot.h"

#include <memory>

namespace talemo::voice {

namespace {

struct PopoutSlotState {
    std::uint64_t owner = 0;
    std::uint64_t lastToken = 0;
    std::shared_ptr<PopoutCommandSlot::Handler> handler;
};

PopoutSlotState& popoutSlot() {
    static PopoutSlotState slot;
    return slot;
}

}  // namespace

std::uint64_t PopoutCommandSlot::install(Handler handler) {
    auto& slot = popoutSlot();
    slot.owner = ++slot.lastToken;
    slot.handler = std::make_shared<Handler>(std::move(handler));
    return slot.owner;
}

bool PopoutCommandSlot::clear(std::uint64_t owner) {
    auto& slot = popoutSlot();
    if (owner == 0 || slot.owner != owner) return false;
    slot.owner = 0;
    slot.handler.reset();
    return true;
}

bool PopoutCommandSlot::deliver(const QString& message, const QString& argument) {
    // The handler is kept alive for the call even if it clears or replaces itself meanwhile.
    const auto handler = popoutSlot().handler;
    if (!handler || !*handler) return false;
    (*handler)(message, argument);
    return true;
}

std::uint64_t PopoutCommandSlot::owner() {
    return popoutSlot().owner;
}

}  // namespace talemo::voice
