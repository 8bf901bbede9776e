#pragma once

// The contact card of message rows: one user named by a profile link (the whole message, or one card per
// link under the bubble). It shows the user's avatar, name and tag once the user is looked up (a user who
// is not found shows as a deleted account), a message button that opens the direct chat and, for someone
// who is not yet a friend nor blocked, the add-friend square; a tap elsewhere opens the user's profile.

#include "core/state/alive_token.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::chat {

// Installs the contact card views of message rows for the account of `container`, until `alive` ends or
// another account installs its own.
void installContactCardViews(state::ProviderContainer* container, state::AliveToken alive);

}  // namespace talemo::chat
