#pragma once

// Pictures the media tests serve: a PNG of a size and colour, and a fetch that answers from a table of
// served files and records what was asked.

#include <QBuffer>
#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include "core/media/fetch/media_fetch.h"

namespace talemo::chat::test_pictures {

inline QByteArray picturePng(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), colour.darker(160));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Served {
    QHash<QString, QByteArray> bytes;
    QStringList asked;
};

inline QCoro::Task<QByteArray> serve(std::shared_ptr<Served> served, QString url) {
    served->asked << url;
    const auto it = served->bytes.constFind(url);
    if (it == served->bytes.constEnd()) throw std::runtime_error("404");
    co_return *it;
}

// The served bytes written into `path`, as the download of a file to disk does.
inline QCoro::Task<qint64> serveIntoFile(std::shared_ptr<Served> served, QString url, QString path,
                                         media::MediaHttp::Progress progress) {
    auto task = serve(std::move(served), std::move(url));
    const QByteArray bytes = co_await std::move(task);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write the file");
    if (progress) progress(bytes.size(), bytes.size());
    co_return bytes.size();
}
inline media::MediaFileDownload serveFiles(std::shared_ptr<Served> served) {
    return [served](QString url, QString path, media::MediaHttp::Progress progress) {
        return serveIntoFile(served, std::move(url), std::move(path), std::move(progress));
    };
}

}  // namespace talemo::chat::test_pictures
