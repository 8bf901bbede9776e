#pragma once

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

namespace talemo::media {

// The body of a file upload: an opener that gives a fresh stream each time it is called, and that stream's
// exact length.
struct UploadBody {
    std::function<std::unique_ptr<QIODevice>()> open;
    qint64 length = 0;
};

// The upload body of a local file. Files are sent unchanged for now; removing their metadata belongs here.
// Throws std::runtime_error when the file cannot be read.
UploadBody uploadBodyOf(const QString& path);

}  // namespace talemo::media
