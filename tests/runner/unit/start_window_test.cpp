// The program's window before it maps: its logos and the application's icon are read on the window's own
// thread and are the window's before it is shown, so that its first frame has them; the icon's pictures are
// read without the system's image format plugins wherever they are stored as PNG.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "core/platform/image_reading.h"
#include "core/theme/start_look.h"
#include "start_window.h"

namespace talemo::runner {
namespace {

QString besideTheProgram(const QString& relative) {
    return QFileInfo(QStringLiteral(TALEMO_HOST_BINARY)).absolutePath() + u'/' + relative;
}

// Pixels of `frame` inside `box` that differ from the bare backdrop's.
int differingPixels(const QImage& frame, const QImage& bare, const QRect& box) {
    int differing = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) differing += frame.pixel(x, y) != bare.pixel(x, y);
    }
    return differing;
}

// A profile that kept its scheme's icon maps with it; a kept file that is gone or holds no picture leaves
// the program's own icon.
TEST(StartWindowArt, TheWindowMapsWithTheKeptSchemesIcon) {
    QTemporaryDir dir;
    const QString profile = dir.filePath("start-icon");
    const QString broken = dir.filePath("broken.ico");
    {
        QFile text(broken);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not an icon");
    }
    const auto pixels = [](const QString& file) {
        QIcon icon;
        for (const QImage& one : platform::readIconPictures(file)) icon.addPixmap(QPixmap::fromImage(one));
        return icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // A pipe and a device named like an icon: their reader would wait or read forever.
    const QString pipe = dir.filePath("pipe.ico");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString device = dir.filePath("zero.ico");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString beet = besideTheProgram("icons/beet.ico"),
                  graphite = besideTheProgram("icons/graphite.ico");
    ASSERT_NE(pixels(beet), pixels(graphite));
    const struct {
        QByteArray kept;
        QString shown;
    } cases[] = {{theme::StartIcon::encode(beet), beet},
                 {theme::StartIcon::encode(broken), graphite},
                 {theme::StartIcon::encode(dir.filePath("gone.ico")), graphite},
                 {theme::StartIcon::encode(pipe), graphite},
                 {theme::StartIcon::encode(device), graphite},
                 {"icons/beet.ico\n", graphite},
                 {"", graphite}};
    for (const auto& c : cases) {
        QFile file(profile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.kept);
        file.close();
        QGuiApplication::setWindowIcon(QIcon());
        StartWindow window(theme::StartLook::freshProfile(),
                           besideTheProgram("assets/icon/talemo-icon-mark-256.png"),
                           StartWindow::iconFiles(dir.path(), besideTheProgram(".")));
        ASSERT_TRUE(window.waitForArt(std::chrono::seconds(20)));
        EXPECT_EQ(QGuiApplication::windowIcon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32),
                  pixels(c.shown))
            << c.kept.toStdString();
    }
    QGuiApplication::setWindowIcon(QIcon());
}

TEST(StartWindowArt, BeforeTheWindowMapsItHasItsLogosAndTheApplicationItsIcon) {
    QGuiApplication::setWindowIcon(QIcon());
    const theme::StartLook look = theme::StartLook::freshProfile();
    StartWindow window(look, besideTheProgram("assets/icon/talemo-icon-mark-256.png"),
                       {besideTheProgram("icons/graphite.ico")});
    window.resize(900, 600);
    ASSERT_TRUE(window.waitForArt(std::chrono::seconds(20)));
    EXPECT_FALSE(window.isVisible());
    const QList<QSize> sizes = QGuiApplication::windowIcon().availableSizes();
    for (const int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;

    // The first paint: the logos stand where the sign-in screen has them, on the backdrop it shows.
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&frame);
    QImage bare(window.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&bare);
        StartWindow::paintBackdrop(painter, bare.size(), look, {}, {});
    }
    const QRect brand = StartWindow::brandRect(window.size());
    EXPECT_GT(differingPixels(frame, bare, brand), brand.width() * brand.height() / 4);
    EXPECT_GT(differingPixels(frame, bare, StartWindow::logoRect()), 20);
    const QRect below(0, brand.bottom() + 20, window.width(), window.height() - brand.bottom() - 20);
    EXPECT_EQ(differingPixels(frame, bare, below), 0);
}

TEST(StartWindowArt, AWindowWithoutPicturesWaitsForNothingAndPaintsTheBackdrop) {
    StartWindow window(theme::StartLook::freshProfile(), QStringLiteral("/nonexistent/logo.png"));
    EXPECT_TRUE(window.waitForArt(std::chrono::seconds(20)));
}

TEST(IconPictures, EachStoredPictureIsReadAndAnythingElseGivesNone) {
    QTemporaryDir dir;
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QFile ico(besideTheProgram("icons/graphite.ico"));
    ASSERT_TRUE(ico.open(QIODevice::ReadOnly));
    const QByteArray icon = ico.readAll();
    QByteArray pointingOutside = icon;
    pointingOutside[6 + 12] = char(0x7f);  // the first entry's offset, far beyond the file
    QImage green(24, 24, QImage::Format_ARGB32);
    green.fill(Qt::green);
    const QString png = dir.filePath("green.png");
    ASSERT_TRUE(green.save(png));

    const QList<int> all{16, 24, 32, 48, 64, 128, 256};
    struct Case {
        const char* what;
        QString path;
        std::optional<QList<int>> sides;  // none: any of the program's icon's, but not all of them
    };
    const std::vector<Case> cases{
        {"the program's icon", ico.fileName(), all},
        {"a PNG", png, QList<int>{24}},
        {"no picture", write("text.ico", "hello, this is no icon"), QList<int>{}},
        {"an entry outside the file", write("outside.ico", pointingOutside), std::nullopt},
        {"a missing file", dir.filePath("missing.ico"), QList<int>{}},
    };
    for (const Case& c : cases) {
        QList<int> sides;
        for (const QImage& one : platform::readIconPictures(c.path)) sides.append(one.width());
        std::sort(sides.begin(), sides.end());
        if (c.sides) {
            EXPECT_EQ(sides, *c.sides) << c.what;
            continue;
        }
        EXPECT_LT(sides.size(), all.size()) << c.what;
        for (const int side : sides) EXPECT_TRUE(all.contains(side)) << c.what << ' ' << side;
    }
}

}  // namespace
}  // namespace talemo::runner
