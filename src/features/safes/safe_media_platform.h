#pragma once

// The desktop half of the safe media store: plaintext copies for opening a sealed file with another
// application, kept in a private folder of the user's run-time directory and wiped at start, at every lock
// and sign-out and at quit.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

#include "core/state/plug.h"

class QUrl;

namespace talemo::safes {
class SafeChunkCipher;
}

namespace talemo::safes {

// The folder of open-with copies: "talemo-safe" (with the profile, when one is named) under
// $XDG_RUNTIME_DIR, else under the system's temporary folder with the user id.
QString safeTempRoot();
// Removes that folder with everything in it (a failure is logged as "safe.temp.wipe.failed: "); what is
// there but is no private folder of this user (a link, another's folder) is left alone and logged as
// "safe.temp.wipe.refused: ".
void wipeSafeTempFiles();
// A file name that is safe on disk: separators, reserved and control characters become "_", no leading dot,
// at most 120 characters keeping a short extension; "file" when nothing is left.
QString safeLocalFileName(const QString& name);
// Opens a sealed file into a fresh folder of its own (0700) as a 0600 file made anew (never through a
// link), one chunk at a time on a worker under a hidden name that becomes the file's own once every chunk
// opened, and asks the desktop to open it: unreadable when a chunk does not
// open, failed on any other failure (both logged as
// "safe.openWith.failed: ") or when `stillWanted` says no once it is written (the copy is removed). The
// cipher is disposed when the worker is done with it.
enum class SafeCopyResult { opened, unreadable, failed };
QCoro::Task<SafeCopyResult> openSafeSealedWith(QByteArray sealed, QByteArray ad,
                                               std::shared_ptr<SafeChunkCipher> cipher, QString name,
                                               std::function<bool()> stillWanted = {});
// How a file is handed to its application (tests replace it); none: the desktop's handler.
extern state::Plug<bool(const QUrl& url)> safeFileOpener;

}  // namespace talemo::safes
