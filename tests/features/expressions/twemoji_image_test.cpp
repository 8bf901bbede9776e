// The emoji set's pictures are read, parsed and rendered on a worker: a first paint reads no file (a named
// pipe stands for a slow disk and would hold a read on the window's thread for ever), paints a placeholder,
// and the window is painted again with the picture once it has landed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <thread>

#include "features/expressions/emoji/twemoji_image.h"
#include "run_task.h"

namespace talemo::expressions {
namespace {

class EmojiWidget : public QWidget {
public:
    explicit EmojiWidget(QString key) : key_(std::move(key)) { resize(40, 40); }
    int paints = 0;
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ++paints;
        painted = paintTwemoji(p, QRectF(4, 4, 32, 32), key_);
    }

private:
    QString key_;
};

QRgb centreAfterPainting(const QString& key, bool* painted = nullptr) {
    QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.setPen(Qt::black);
    const bool drawn = paintTwemoji(p, QRectF(0, 0, 32, 32), key);
    p.end();
    if (painted) *painted = drawn;
    return canvas.pixel(16, 16);
}

TEST(TwemojiImage, AFirstPaintReadsNoFileAndThePictureLandsLater) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("twemoji")));
    const QString key = QStringLiteral("f0f0f1");
    const QString pipe = folder.path() + QStringLiteral("/twemoji/") + key + QStringLiteral(".svg");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    qputenv("TALEMO_ASSET_DIR", folder.path().toUtf8());
    // The emoji is drawn by a child of a window (as a list's rows are): the child is painted again.
    QWidget window;
    window.resize(60, 60);
    EmojiWidget widget(key);
    widget.setParent(&window);
    widget.setAttribute(Qt::WA_OpaquePaintEvent);
    window.show();
    // No assertion returns before the pipe is written: the worker waits on it.
    const bool exposed = QTest::qWaitForWindowExposed(&window);
    bool painted = false;
    const QRgb first = centreAfterPainting(key, &painted);
    int ticks = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
    loop.start(10);
    EXPECT_TRUE(test::spinUntil([&] { return ticks >= 5; }));
    const bool earlyPicture = !twemojiImage(key, 32).isNull();
    const int paintsBefore = widget.paints;
    std::atomic<bool> written{false};
    std::thread disk([&] {
        QFile writer(pipe);
        if (writer.open(QIODevice::WriteOnly))
            writer.write(
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 36 36\">"
                "<rect width=\"36\" height=\"36\" fill=\"#dd2e44\"/></svg>");
        written = true;
    });
    const bool came =
        test::spinUntil([&] { return !twemojiImage(key, 32).isNull(); }, std::chrono::seconds(20));
    disk.join();
    qunsetenv("TALEMO_ASSET_DIR");
    EXPECT_TRUE(written);
    EXPECT_TRUE(painted) << "a picture being made paints its placeholder";
    EXPECT_NE(QColor(first), QColor(0xdd, 0x2e, 0x44));
    EXPECT_NE(QColor(first), QColor(Qt::white)) << "the placeholder is painted";
    EXPECT_FALSE(earlyPicture) << "the picture came before its file answered";
    ASSERT_TRUE(came);
    // The window is painted again, now with the picture, which is not read a second time.
    if (exposed) {
        EXPECT_TRUE(test::spinUntil([&] { return widget.paints > paintsBefore; }));
        EXPECT_TRUE(widget.painted);
    }
    EXPECT_EQ(QColor(centreAfterPainting(key)), QColor(0xdd, 0x2e, 0x44));
    EXPECT_TRUE(hasTwemoji(key));
}

// A size not yet rendered (a glyph growing under the pointer) paints the key's kept picture scaled while
// its own is made, not the placeholder.
TEST(TwemojiImage, ANewSizeShowsTheKeptPictureScaledWhileItsOwnIsMade) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("twemoji")));
    const QString key = QStringLiteral("f0f0f3");
    QFile svg(folder.path() + QStringLiteral("/twemoji/") + key + QStringLiteral(".svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 36 36\">"
        "<rect width=\"36\" height=\"36\" fill=\"#3b88c3\"/></svg>");
    svg.close();
    qputenv("TALEMO_ASSET_DIR", folder.path().toUtf8());
    (void)twemojiImage(key, 32);
    ASSERT_TRUE(test::spinUntil([&] { return !twemojiImage(key, 32).isNull(); }, std::chrono::seconds(20)));
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    EXPECT_TRUE(paintTwemoji(p, QRectF(0, 0, 37, 37), key));  // 37 px: not rendered yet
    p.end();
    qunsetenv("TALEMO_ASSET_DIR");
    EXPECT_EQ(QColor(canvas.pixel(18, 18)), QColor(0x3b, 0x88, 0xc3));
    EXPECT_EQ(QColor(canvas.pixel(35, 35)), QColor(0x3b, 0x88, 0xc3)) << "drawn at the new size";
}

TEST(TwemojiImage, AKeyWithoutAFileOrNotAKeyPaintsNothing) {
    for (const QString& key : {QStringLiteral("f0f0f2"), QStringLiteral("../../etc/passwd"), QString()}) {
        SCOPED_TRACE(key.toStdString());
        bool painted = true;
        EXPECT_EQ(QColor(centreAfterPainting(key, &painted)), QColor(Qt::white));
        EXPECT_FALSE(painted);
        EXPECT_FALSE(hasTwemoji(key));
    }
}

}  // namespace
}  // namespace talemo::expressions
