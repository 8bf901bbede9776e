#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

namespace talemo::platform {
class LazyLibrary;
}

namespace talemo::media {

// libmpv, opened on first use: the client calls the library's functions as declared in <mpv/client.h>,
// and those calls reach the library once it is open (this layer defines them and forwards each one). Code
// on the UI thread waits for `loadMpvInWorker()` before its first player; a worker's first call opens it
// itself. Without the library every call fails as libmpv's calls fail (no handle, a negative status), and
// `mpvMissingText()` says which file is missing.
platform::LazyLibrary& mpvLibrary();
// Opens libmpv on a worker when it was not tried yet; true when it is open.
QCoro::Task<bool> loadMpvInWorker();
bool mpvLoaded();
// "the library libmpv.so.2 is missing (...)", empty while no load failed.
QString mpvMissingText();
// Two seconds after the last player ended (none made since), the library's files give their unchanged
// pages back (`LazyLibrary::releasePages`, on a worker); the library stays open for the next player. Tests
// shorten the wait.
void setMpvReleaseDelayForTests(std::chrono::milliseconds delay);

}  // namespace talemo::media
