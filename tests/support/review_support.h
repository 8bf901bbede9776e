#pragma once

// Review pictures: the suites that the "*.review" CTest entries run under Xvfb write PNG files for a person
// to look at (nothing compares them). Without TALEMO_REVIEW_DIR a review suite skips.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::test {

// The folder of the review pictures, made when missing; empty when TALEMO_REVIEW_DIR is not set.
inline QString openReviewDir() {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (!dir.isEmpty()) QDir().mkpath(dir);
    return dir;
}

// Writes the picture as dir/name.png and prints where; false when it could not be written.
inline bool writeReviewPicture(const QPixmap& picture, const QString& dir, const QString& name) {
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!picture.save(path)) return false;
    std::printf("review picture: %s\n", qPrintable(path));
    return true;
}

// How many pixels of two pictures differ by more than a rounding step (2) in any channel; every pixel when
// their sizes differ. The painted rows of lists are checked against the widgets whose look they keep.
inline int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                std::abs(qBlue(p) - qBlue(q)) > 2)
                ++n;
        }
    }
    return n;
}

// The window's ground painted from the tokens, behind the window's other children.
class ReviewGround : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).bg); }
};

inline ReviewGround* addReviewGround(QWidget* window) {
    auto* ground = new ReviewGround;
    ground->setParent(window);
    ground->setGeometry(window->rect());
    ground->show();
    ground->lower();
    return ground;
}

}  // namespace talemo::test

// The start of a review suite's SetUp: the picture folder into `dir`, or a skip without one; the
// application's fonts, which the pictures are judged with.
#define TALEMO_REVIEW_SETUP(dir)                                       \
    dir = ::talemo::test::openReviewDir();                             \
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set"; \
    ASSERT_TRUE(::talemo::ui::loadAppFonts()) << "Inter is installed by scripts/setup"

namespace talemo::test {

// How many pixels of `widget`'s box, in the window's own picture, are drawn in a strong red (the live
// chips): shows that a widget is really painted where it stands, not only that it exists.
inline int livePixelsShown(QWidget* window, QWidget* widget) {
    const QImage shot = window->grab().toImage();
    const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
    int live = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (const QColor c = shot.pixelColor(x, y);
                c.red() > 180 && c.red() - c.green() > 60 && c.red() - c.blue() > 60)
                ++live;
    return live;
}

}  // namespace talemo::test
