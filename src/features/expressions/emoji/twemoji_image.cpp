#include "features/expressions/emoji/twemoji_image.h"

#include <QCache>
#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cmath>

#include "features/expressions/emoji/emoji_catalog.h"

namespace talemo::emoji {

namespace {

// About 6 MB of rendered pictures (a 35-pixel picture is 4.9 KB: some 1,200 of them).
QCache<QString, QImage>& renderedCache() {
    static QCache<QString, QImage> cache(6 * 1024 * 1024);
    return cache;
}

// The parsed pictures, by key: a picture drawn at a new size (a zoom, another screen) is not read and
// parsed again. A key whose file is missing or broken is kept as an invalid renderer.
QCache<QString, QSvgRenderer>& parsedCache() {
    static QCache<QString, QSvgRenderer> cache(512);
    return cache;
}

QSvgRenderer* parsedTwemoji(const QString& key) {
    if (QSvgRenderer* hit = parsedCache().object(key)) return hit;
    auto* renderer =
        new QSvgRenderer(emojiAssetFolder() + QStringLiteral("/twemoji/") + key + QStringLiteral(".svg"));
    parsedCache().insert(key, renderer);
    return parsedCache().object(key);
}

}  // namespace

QImage twemojiImage(const QString& key, int pixelEdge) {
    if (key.isEmpty() || pixelEdge <= 0 || pixelEdge > 1024) return {};
    const QString cacheKey = key + '@' + QString::number(pixelEdge);
    if (const QImage* hit = renderedCache().object(cacheKey)) return *hit;
    QImage image;
    // Keys are lower-case hexadecimal joined by "-": nothing else reaches the file system.
    static const QRegularExpression safeKey(QStringLiteral("^[0-9a-f]+(-[0-9a-f]+)*$"));
    if (safeKey.match(key).hasMatch()) {
        QSvgRenderer* renderer = parsedTwemoji(key);
        if (renderer && renderer->isValid()) {
            image = QImage(pixelEdge, pixelEdge, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer->render(&p, QRectF(0, 0, pixelEdge, pixelEdge));
        }
    }
    renderedCache().insert(cacheKey, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    return image;
}

bool paintTwemoji(QPainter& painter, const QRectF& box, const QString& key) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal scale = std::sqrt(std::abs(painter.transform().determinant()));
    const int edge = int(std::ceil(box.width() * ratio * (scale > 0 ? scale : 1)));
    const QImage image = twemojiImage(key, edge);
    if (image.isNull()) return false;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, image);
    painter.restore();
    return true;
}

}  // namespace talemo::emoji
