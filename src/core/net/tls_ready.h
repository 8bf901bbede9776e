#pragma once

namespace talemo::net {

// Readies the TLS library on a worker (the toolkit loads its TLS backend and builds the default
// configuration once for the process, which takes tens of milliseconds): every socket copies that
// configuration when it is made, the first one at sign-in on the UI thread. Called once at start-up; the
// UI thread then finds it made (or waits only for the rest of it).
void readyTlsInBackground();

}  // namespace talemo::net
