#pragma once

namespace talemo::friends {

// Plugs the friends screens into the shell: the friends home, the direct-chat profile panel and the
// friends' voice column, and the new-chat, add-friend and new notes-to-self chat openers.
void registerFriendsScreens();

}  // namespace talemo::friends
