#pragma once

#include <QByteArray>
#include <QString>

#include "core/platform/read_result.h"

namespace talemo::platform {

// Plain file primitives of the stores that keep data on disk (cookie jars, keys, device id). Writes are
// atomic: the bytes go to a temporary file beside the target, are flushed to disk and then renamed over the
// target, so a crash leaves either the old or the new content, never a torn file. Blocking: call them off
// the UI thread (FileIoQueue).
class AtomicFile {
public:
    using ReadResult = platform::ReadResult;

    // Prefix of the temporary files; files named so are never live content and may be swept.
    static constexpr const char* tempPrefix = ".tmp-";

    static ReadResult read(const QString& path);
    // Writes `data` to `path` atomically with the given permission bits (0600: owner only). Returns an error
    // text, empty on success.
    static QString write(const QString& path, const QByteArray& data, unsigned mode = 0600);
    // Removes the file when present; an error text, empty on success or when it was absent.
    static QString remove(const QString& path);
    // As remove, and the folder is synced after it: after a power loss the removed file does not come back.
    static QString removeDurably(const QString& path);
    // Moves a file whose content could not be used into `folder` as "<name>.<n>" with the first n from 1
    // that is free, so earlier set-aside copies are kept. Returns the new path, empty on failure.
    static QString setAside(const QString& path, const QString& folder);
    // Creates `path` and missing parents with owner-only permissions for the created folders.
    static bool makeFolder(const QString& path);
    // Removes temporary files left in `folder` by writes that a crash interrupted.
    static void sweepTemporaries(const QString& folder);

    // Writes `data` to `path` in place (created or truncated) and flushes it to disk; not atomic on its own,
    // for stores that name their own temporary file and rename it. An error text, empty on success.
    static QString writeFlushed(const QString& path, const QByteArray& data, unsigned mode = 0600);
    // Renames `from` onto `to`, replacing `to`, and flushes the folder entry. An error text, empty on
    // success.
    // `systemError`, when given, receives the system's error code of a failed rename (0 on success).
    static QString rename(const QString& from, const QString& to, int* systemError = nullptr);
};

}  // namespace talemo::platform
