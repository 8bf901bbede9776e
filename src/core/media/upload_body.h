#pragma once

#include <QCoroTask>
#include <QString>

#include "core/media/metadata_strip.h"

namespace talemo::media {

// The upload body of a local file, its metadata removed (metadata_strip.h): JPEG, PNG, GIF and WebP files
// of at most 64 MiB are rewritten in memory, ISOBMFF files are patched while they stream. A file that cannot
// be parsed, is too large or is not recognised goes unchanged; stripping never fails an upload. Throws
// std::runtime_error when the file cannot be read at all. Blocking (reads the file); the file must not
// change until the upload ends.
UploadBody uploadBodyOf(const QString& path);

// The same, read and stripped on the file thread; the result comes back on the caller's thread.
QCoro::Task<UploadBody> readUploadBody(QString path);

}  // namespace talemo::media
