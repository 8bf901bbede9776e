// The pixmap cache's own count of what it holds is only declared for tests.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>
//
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include "shared/widgets/surfaces.h"

namespace talemo::test {
namespace {

QImage drawnDirectly(QSize size, qreal radius, const QColor& fill, const QColor& border) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5,
                      radius - 0.5);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                             std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb))});
        }
    }
    return most;
}

// Cards and panels of every size share the cache of rounded boxes: a large box must not hold its whole area
// there, or a few panels fill the cache and push out everything else.
TEST(RoundedBox, LargeBoxesHoldOnlyTheirCornersInTheCache) {
    const QSize size(1200, 800);
    // What one whole picture of such a box holds in the cache, in the cache's own unit.
    QPixmapCache::clear();
    QPixmap whole(size);
    whole.fill(Qt::transparent);
    QPixmapCache::insert(QStringLiteral("test-whole-box"), whole);
    const int oneWholeBox = QPixmapCache::totalUsed();
    ASSERT_GT(oneWholeBox, 0);

    QPixmapCache::clear();
    for (int i = 0; i < 12; ++i) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        ui::paintRoundedBox(p, QRectF(QPointF(0, 0), QSizeF(size)), 10, QColor(20 * i, 40, 60),
                            QColor(200, 100, 10 * i));
    }
    EXPECT_LT(QPixmapCache::totalUsed(), oneWholeBox);
}

TEST(RoundedBox, ALargeBoxLooksAsIfDrawnWhole) {
    QPixmapCache::clear();
    const QSize size(300, 180);
    const QColor fill(30, 120, 200, 180), border(240, 240, 240, 200);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        ui::paintRoundedBox(p, QRectF(QPointF(0, 0), QSizeF(size)), 12, fill, border);
    }
    EXPECT_LE(largestDifference(image, drawnDirectly(size, 12, fill, border)), 2);
    // Twice: the second box comes from the cache.
    QImage again(size, QImage::Format_ARGB32_Premultiplied);
    again.fill(Qt::transparent);
    {
        QPainter p(&again);
        ui::paintRoundedBox(p, QRectF(QPointF(0, 0), QSizeF(size)), 12, fill, border);
    }
    EXPECT_EQ(again, image);
}

// A modal's shadow is drawn from slices of a small one: it looks as the shadow drawn whole does (a box a
// hair off whole pixels is drawn whole), at one and two device pixels per pixel, and with a translation.
TEST(RingShadow, ASlicedShadowLooksAsIfDrawnWhole) {
    const ui::RingShadow shadow{QColor(0, 0, 0, 40), QColor(0, 0, 0, 90), QPointF(0, 8), 24, 2};
    struct Case {
        QSizeF box;
        qreal dpr;
        QPoint shift;
    };
    const Case cases[] = {{{520, 600}, 1, {}}, {{300, 120}, 2, {}}, {{160, 700}, 1, {7, 3}}};
    for (const auto& c : cases) {
        const auto draw = [&](QSizeF box) {
            const QSize size(qCeil(box.width()) + 160, qCeil(box.height()) + 160);
            QImage image(size * c.dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.dpr);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.translate(c.shift);
            ui::paintRingShadow(p, QRectF(QPointF(70, 70), box), 16, shadow);
            return image;
        };
        const QSizeF off(c.box.width() + 0.0001, c.box.height());
        EXPECT_LE(largestDifference(draw(c.box), draw(off)), 2) << c.box.width() << " at " << c.dpr;
    }
}

}  // namespace
}  // namespace talemo::test
