#pragma once

#include <functional>
#include <memory>

#include "core/state/provider.h"

namespace talemo::view {

// Whether the last-place keeper still holds a remembered place it has not restored: the start-up choices
// that would open a place of their own wait for it (the last place wins). The keeper answers while it
// lives; without a keeper nothing is pending.
struct LastPlaceRestore {
    std::function<bool()> pending;
    bool isPending() const { return pending && pending(); }
};

extern const state::Provider<std::shared_ptr<LastPlaceRestore>> lastPlaceRestoreProvider;

}  // namespace talemo::view
