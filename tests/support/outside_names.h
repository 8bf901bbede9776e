#pragma once

// Every test process answers outside host names itself: the media fetch's resolver is replaced, before any
// test runs, by one that refuses every name (and records it), so no test ever asks the machine's resolver
// or reaches an address off loopback. A test that needs names answers them with its own rules
// (OutsideServers), which stand over these while the test runs.

#include <QStringList>

namespace talemo::test {

// Installs the refusing resolver for the rest of the process (test_main does, once).
void refuseOutsideNames();
// The outside names the refusing resolver was asked for, oldest first.
QStringList outsideNamesAsked();

}  // namespace talemo::test
