#pragma once

namespace talemo::servers::dialogs {

// Registers the shell's openers of the servers' dialogs (create and join a server, the channel and
// category dialogs, the server's rename, delete, leave, icon and notification dialogs).
void registerServerDialogs();

}  // namespace talemo::servers::dialogs
