#pragma once

// Pictures the media tests serve: a PNG of a size and colour, and a fetch that answers from a table of
// served files and records what was asked.

#include <QBuffer>
#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace talemo::media_ui::test_pictures {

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

}  // namespace talemo::media_ui::test_pictures
