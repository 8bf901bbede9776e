#include "features/expressions/emoji/twemoji_image.h"

#include <QApplication>
#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <utility>

#include "core/state/named_pool.h"
#include "features/expressions/emoji/emoji_catalog.h"

namespace talemo::expressions {

namespace {

// What the window's thread knows: the rendered pictures (about 6 MB: a 35-pixel picture is 4.9 KB, some
// 1,200 of them), the pictures being made, and which keys have a file.
struct Pictures {
    QCache<QString, QImage> rendered{6 * 1024 * 1024};
    QSet<QString> making;
    QHash<QString, bool> present;
    QHash<QString, QList<int>> edges;  // the edges each key was rendered at (the cache may have let some go)
    QList<QPointer<QWidget>> waiting;  // widgets that painted a picture still being made
    bool repaintQueued = false;
};

Pictures& pictures() {
    static Pictures p;
    return p;
}

// The files' text by key, read once on a worker: a picture drawn at a new size (a zoom, another screen) is
// not read again. A missing or unreadable file is kept as empty text.
QMutex& sourcesLock() {
    static QMutex lock;
    return lock;
}
QCache<QString, QByteArray>& sources() {
    static QCache<QString, QByteArray> cache(2 * 1024 * 1024);
    return cache;
}

QString fileOf(const QString& key) {
    return emojiAssetFolder() + QStringLiteral("/twemoji/") + key + QStringLiteral(".svg");
}

// Keys are lower-case hexadecimal joined by "-": nothing else reaches the file system.
bool safeKey(const QString& key) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]+(-[0-9a-f]+)*$"));
    return !key.isEmpty() && pattern.match(key).hasMatch();
}

QString cacheKeyOf(const QString& key, int pixelEdge) {
    return key + '@' + QString::number(pixelEdge);
}

// On a worker: the file's text (read at most once) rendered at the edge; null when it does not render.
QImage renderOnWorker(const QString& key, const QString& path, int pixelEdge) {
    QByteArray svg;
    {
        QMutexLocker locked(&sourcesLock());
        if (const QByteArray* hit = sources().object(key)) svg = *hit;
    }
    if (svg.isNull()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) svg = file.read(1 << 20);
        if (svg.isNull()) svg = QByteArray("");
        QMutexLocker locked(&sourcesLock());
        sources().insert(key, new QByteArray(svg), std::max<qsizetype>(1, svg.size()));
    }
    if (svg.isEmpty()) return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    QImage image(pixelEdge, pixelEdge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&p, QRectF(0, 0, pixelEdge, pixelEdge));
    p.end();
    return image;
}

// Back on the window's thread: the picture is kept and the windows are painted again, once for all the
// pictures that land in the same turn.
void landed(const QString& key, int pixelEdge, const QString& cacheKey, const QImage& image) {
    Pictures& p = pictures();
    p.making.remove(cacheKey);
    if (QList<int>& known = p.edges[key]; !known.contains(pixelEdge)) known.append(pixelEdge);
    p.rendered.insert(cacheKey, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    if (p.repaintQueued || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    p.repaintQueued = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        Pictures& now = pictures();
        now.repaintQueued = false;
        // The widgets that drew a stand-in are painted again themselves (a window's own update does not
        // reach every row a list keeps drawn), then the windows for what was drawn elsewhere.
        const QList<QPointer<QWidget>> waiting = std::exchange(now.waiting, {});
        for (const QPointer<QWidget>& widget : waiting)
            if (widget && widget->isVisible()) widget->update();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) window->update();
    });
}

void startMaking(const QString& key, int pixelEdge) {
    const QString cacheKey = cacheKeyOf(key, pixelEdge);
    Pictures& p = pictures();
    if (p.making.contains(cacheKey) || !QCoreApplication::instance()) return;
    p.making.insert(cacheKey);
    const QString path = fileOf(key);
    state::workerPool().start([key, path, pixelEdge, cacheKey] {
        const QImage image = renderOnWorker(key, path, pixelEdge);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [key, pixelEdge, cacheKey, image] { landed(key, pixelEdge, cacheKey, image); },
            Qt::QueuedConnection);
    });
}

// The key's picture at the rendered edge nearest to `edge`, if one is kept (drawn scaled while the picture
// at the edge itself is made: a glyph growing under the pointer keeps its face through the new sizes).
const QImage* nearestRendered(const QString& key, int edge) {
    Pictures& p = pictures();
    const auto known = p.edges.constFind(key);
    if (known == p.edges.cend()) return nullptr;
    const QImage* best = nullptr;
    int bestGap = 0;
    for (const int e : *known) {
        const QImage* image = p.rendered.object(cacheKeyOf(key, e));
        if (!image || image->isNull()) continue;
        const int gap = std::abs(e - edge);
        if (!best || gap < bestGap) {
            best = image;
            bestGap = gap;
        }
    }
    return best;
}

void paintPlaceholder(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faint = painter.pen().color();
    faint.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    const qreal inset = box.width() * 0.1;
    painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    painter.restore();
}

}  // namespace

bool hasTwemoji(const QString& key) {
    if (!safeKey(key)) return false;
    Pictures& p = pictures();
    if (const auto known = p.present.constFind(key); known != p.present.cend()) return *known;
    // A look at the folder, not a read of the file.
    const QFileInfo file(fileOf(key));
    const bool there = file.exists() && !file.isDir();
    p.present.insert(key, there);
    return there;
}

QImage twemojiImage(const QString& key, int pixelEdge) {
    if (pixelEdge <= 0 || pixelEdge > 1024 || !hasTwemoji(key)) return {};
    if (const QImage* hit = pictures().rendered.object(cacheKeyOf(key, pixelEdge))) return *hit;
    startMaking(key, pixelEdge);
    return {};
}

bool paintTwemoji(QPainter& painter, const QRectF& box, const QString& key) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal scale = std::sqrt(std::abs(painter.transform().determinant()));
    const int edge = int(std::ceil(box.width() * ratio * (scale > 0 ? scale : 1)));
    if (edge <= 0 || edge > 1024 || !hasTwemoji(key)) return false;
    const QString cacheKey = cacheKeyOf(key, edge);
    if (const QImage* hit = pictures().rendered.object(cacheKey)) {
        // A file that does not render stands for no picture.
        if (hit->isNull()) return false;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, *hit);
        painter.restore();
        return true;
    }
    startMaking(key, edge);
    if (auto* widget = dynamic_cast<QWidget*>(painter.device())) {
        QList<QPointer<QWidget>>& waiting = pictures().waiting;
        if (!waiting.contains(widget)) waiting.append(widget);
    }
    if (const QImage* near = nearestRendered(key, edge)) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, *near);
        painter.restore();
    } else {
        paintPlaceholder(painter, box);
    }
    return true;
}

}  // namespace talemo::expressions
