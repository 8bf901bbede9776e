#pragma once

namespace talemo::net {

// Readies the TLS library on a worker (the toolkit loads its TLS backend and builds the default
// configuration once for the process, which takes tens of milliseconds): every socket copies that
// configuration when it is made, the first one at sign-in on the UI thread, which then finds it made (or
// waits only for the rest of it). Called at each secure request (the first one starts it, later ones return
// at once), not at start-up: the sign-in screen needs no TLS.
void readyTlsInBackground();

}  // namespace talemo::net
