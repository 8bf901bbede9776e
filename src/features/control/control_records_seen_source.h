#pragma once

// Tells the server sidebar what it reads of the account's control records (servers::controlRecordsSeen*):
// which control channels are held or loading, which of them grant "control_manage" on their own, and how a
// record is loaded. Registered once when the app starts, before any account's container is made.

namespace talemo::control {

void registerControlRecordsSeen();
// Takes the registration back (tests).
void unregisterControlRecordsSeen();

}  // namespace talemo::control
