#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace talemo::update {

// Starts a downloaded installer only as the file that was checked: it is opened once without following
// links, its size and SHA-512 (standard base64) are taken from that descriptor, and that descriptor is what
// is started (through /proc/self/fd), detached in a session of its own. A file swapped in after the check
// never runs.
struct VerifiedStart {
    enum class Outcome { started, fileMissing, sizeMismatch, hashMismatch, startFailed };
    Outcome outcome = Outcome::fileMissing;
    int error = 0;  // errno of a failed start
};

VerifiedStart startVerified(const QString& path, qint64 size, const QString& sha512,
                            const QStringList& arguments, const std::function<void()>& beforeStart = {});

}  // namespace talemo::update
