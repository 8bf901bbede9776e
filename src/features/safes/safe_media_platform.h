#pragma once

// The desktop half of the safe media store: plaintext copies for opening a sealed file with another
// application, kept in a private folder of the user's run-time directory and wiped at start, at every lock
// and sign-out and at quit.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>

class QUrl;

namespace talemo::safes {

// The folder of open-with copies: "talemo-safe" (with the profile, when one is named) under
// $XDG_RUNTIME_DIR, else under the system's temporary folder with the user id.
QString safeTempRoot();
// Removes that folder with everything in it (a failure is logged as "safe.temp.wipe.failed: ").
void wipeSafeTempFiles();
// A file name that is safe on disk: separators, reserved and control characters become "_", no leading dot,
// at most 120 characters keeping a short extension; "file" when nothing is left.
QString safeLocalFileName(const QString& name);
// Writes the plaintext to a fresh folder of its own (0700) as a 0600 file made anew (never through a link)
// and asks the desktop to open it; false on any failure (logged as "safe.openWith.failed: ").
QCoro::Task<bool> openSafePlainWith(QByteArray plain, QString name);
// Replaces how a file is handed to its application (tests); none: the desktop's handler.
void setSafeFileOpener(std::function<bool(const QUrl&)> opener);

}  // namespace talemo::safes
