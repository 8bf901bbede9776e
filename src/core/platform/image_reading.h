#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QString>
#include <QtEndian>

namespace talemo::platform {

// Makes `reader` decode with Qt's own PNG decoder at once. A reader that finds the format itself, even of a
// file named .png, first asks every image format plugin installed whether it reads it, and so loads them
// all (a dozen libraries, with TIFF's, WebP's and MNG's own: about 1.3 MB resident, for a program that
// shows only PNGs until a message brings another picture).
inline void decodeAsPng(QImageReader& reader) {
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
}

inline bool namedPng(const QString& path) {
    return path.endsWith(QLatin1StringView(".png"), Qt::CaseInsensitive);
}

inline QImage readPng(QIODevice* device) {
    QImageReader reader(device);
    decodeAsPng(reader);
    return reader.read();
}

// True for a path that names a regular file (after links): a pipe or a device named like a picture would
// hold its reader forever.
inline bool regularFile(const QString& path) {
    return QFileInfo(path).isFile();
}

inline QImage readPng(const QString& path) {
    if (!regularFile(path)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return readPng(&file);
}

// Every picture of an icon file, to be read off the UI thread: a PNG as above; an icon file (.ico) whose
// entries are all stored as PNG (as the icons drawn for the program are) entry by entry as above; any other
// through the format plugins.
inline QList<QImage> readIconPictures(const QString& path) {
    QList<QImage> pictures;
    if (namedPng(path)) {
        const QImage one = readPng(path);
        if (!one.isNull()) pictures.append(one);
        return pictures;
    }
    if (!regularFile(path)) return pictures;
    QFile file(path);
    constexpr qint64 kMostBytes = 4 << 20;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMostBytes) return pictures;
    const QByteArray data = file.readAll();
    const auto u16 = [&data](qsizetype at) { return qFromLittleEndian<quint16>(data.constData() + at); };
    const auto u32 = [&data](qsizetype at) { return qFromLittleEndian<quint32>(data.constData() + at); };
    constexpr qsizetype kHeader = 6, kEntry = 16;
    const QByteArray pngMagic("\x89PNG\r\n\x1a\n", 8);
    bool allPng = data.size() >= kHeader && u16(0) == 0 && u16(2) == 1 && u16(4) > 0 &&
                  data.size() >= kHeader + kEntry * u16(4);
    for (int i = 0; allPng && i < u16(4); ++i) {
        const qsizetype entry = kHeader + kEntry * i;
        const quint64 bytes = u32(entry + 8), offset = u32(entry + 12);
        if (offset + bytes > quint64(data.size()) ||
            data.mid(qsizetype(offset), pngMagic.size()) != pngMagic) {
            allPng = false;
            break;
        }
        QByteArray one = data.mid(qsizetype(offset), qsizetype(bytes));
        QBuffer buffer(&one);
        buffer.open(QIODevice::ReadOnly);
        const QImage image = readPng(&buffer);
        if (!image.isNull()) pictures.append(image);
    }
    if (allPng) return pictures;
    pictures.clear();
    QImageReader reader(path);
    do {
        const QImage one = reader.read();
        if (!one.isNull()) pictures.append(one);
    } while (reader.jumpToNextImage());
    return pictures;
}

}  // namespace talemo::platform
