#include "core/media/upload_body.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace talemo::media {

UploadBody uploadBodyOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        throw std::runtime_error(("upload: cannot read " + path).toStdString());
    }
    UploadBody body;
    body.length = info.size();
    body.open = [path]() -> std::unique_ptr<QIODevice> {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) return nullptr;
        return file;
    };
    return body;
}

}  // namespace talemo::media
