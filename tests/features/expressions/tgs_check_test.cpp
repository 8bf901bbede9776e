// Animated vector stickers from any sender: gzip bombs, giant canvases and endless animations are refused
// before anything is drawn.

#include <gtest/gtest.h>

#include <QImage>

#include "core/platform/lazy_library.h"
#include "features/expressions/stickers/tgs_check.h"
#include "gzip_text.h"

namespace talemo::expressions {
namespace {

QByteArray gzip(const QByteArray& text) {
    return test::gzipText(text);
}

QByteArray lottie(int w, int h, int frames, const QByteArray& padding = {}) {
    return QStringLiteral(R"({"v":"5.5.2","w":%1,"h":%2,"fr":60,"ip":0,"op":%3,"layers":[],"pad":"%4"})")
        .arg(w)
        .arg(h)
        .arg(frames)
        .arg(QString::fromLatin1(padding))
        .toUtf8();
}

TEST(TgsLimits, CraftedFilesAreRefusedBeforeDrawing) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool accepted;
    };
    const QByteArray bomb = gzip(QByteArray(64 * 1024 * 1024, ' '));
    ASSERT_LT(bomb.size(), 256 * 1024) << "the bomb itself is small";
    // Random bytes do not compress: their text keeps the file past its limit.
    QByteArray noise;
    quint32 seed = 12345;
    for (int i = 0; i < 400 * 1024; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise += char(seed >> 24);
    }
    const std::vector<Case> cases = {
        {"a plain sticker", gzip(lottie(512, 512, 180)), true},
        {"plain JSON is no TGS", lottie(512, 512, 180), false},
        {"a gzip bomb of 64 MB", bomb, false},
        {"a canvas of 4096", gzip(lottie(4096, 512, 180)), false},
        {"ten thousand frames", gzip(lottie(512, 512, 10000)), false},
        {"a compressed file past 256 KB", gzip(lottie(512, 512, 60, noise.toBase64())), false},
        {"a cut stream", gzip(lottie(512, 512, 60)).left(20), false},
        {"no header numbers", gzip(QByteArray(R"({"layers":[]})")), false},
        {"deep nesting", gzip(QByteArray(5000, '[') + QByteArray(5000, ']')), false},
    };
    for (const Case& c : cases) {
        bool ok = true;
        try {
            const TgsInfo info = checkTgs(c.bytes);
            EXPECT_EQ(info.frames, 180) << c.name;
        } catch (const std::runtime_error&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.accepted) << c.name;
    }
}

// A 100 × 100 square turning a quarter over 30 frames at 30 per second, red unless told.
QByteArray turningSquare(const QByteArray& fill = "[1,0,0,1]") {
    return gzip(
        QByteArray(
            R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":100,"h":100,"layers":[{"ddd":0,"ind":1,"ty":4,"sr":1,"ao":0,"bm":0,"ip":0,"op":30,)"
            R"("st":0,"ks":{"o":{"a":0,"k":100},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[0,0,0]},)"
            R"("s":{"a":0,"k":[100,100,100]},"r":{"a":1,"k":[{"t":0,"s":[0],"e":[90],"i":{"x":[0.5],"y":[0.5]},)"
            R"("o":{"x":[0.5],"y":[0.5]}},{"t":30,"s":[90]}]}},"shapes":[{"ty":"gr","it":[{"ty":"rc","d":1,)"
            R"("s":{"a":0,"k":[60,60]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,)"
            R"("k":[1,0,0,1]},"o":{"a":0,"k":100}},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},)"
            R"("s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})")
            .replace("[1,0,0,1]", fill));
}

TEST(TgsFrames, DrawnAtTheAskedSizeAndSpreadOverTheAnimationWithinTheirMemory) {
    const media::DecodedMedia all = renderTgs(turningSquare(), 64);
    ASSERT_EQ(all.frames.size(), 30u);
    EXPECT_EQ(all.frames.front().size(), QSize(64, 64));
    EXPECT_EQ(all.delaysMs.front(), 33);
    EXPECT_EQ(all.loopCount, -1);
    // A red square in the middle of every frame, turned in the later ones.
    for (const QImage& frame : all.frames) EXPECT_EQ(QColor(frame.pixel(32, 32)), QColor(255, 0, 0));
    EXPECT_EQ(qAlpha(all.frames.front().pixel(7, 32)), 0);
    EXPECT_EQ(qAlpha(all.frames[15].pixel(7, 32)), 255);
    // Room for five frames of 64 × 64: every sixth frame, each shown six times as long.
    const media::DecodedMedia few = renderTgs(turningSquare(), 64, 600, 5 * 64 * 64 * 4);
    ASSERT_EQ(few.frames.size(), 5u);
    EXPECT_EQ(few.delaysMs.front(), 200);
    EXPECT_THROW(renderTgs(gzip(QByteArray(R"({"w":100,"h":100,"fr":30,"ip":0,"op":30,"layers":"x"})")), 64),
                 std::runtime_error);
}

// The renderer's library is opened by the first drawing; each animation is its own (none is found again
// under another's key); a missing renderer is named by the failure.
TEST(TgsFrames, TheRendererOpensOnFirstUseKeepsAnimationsApartAndNamesAMissingLibrary) {
    lottieLibrary().resetForTests();
    lottieLibrary().setFileForTests(QStringLiteral("/nowhere/librlottie.so.0-1"));
    try {
        renderTgs(turningSquare(), 64);
        ADD_FAILURE() << "drawn without its renderer";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("/nowhere/librlottie.so.0-1")))
            << e.what();
    }
    lottieLibrary().setFileForTests({});
    lottieLibrary().resetForTests();
    const media::DecodedMedia red = renderTgs(turningSquare(), 64, 1);
    const media::DecodedMedia blue = renderTgs(turningSquare("[0,0,1,1]"), 64, 1);
    EXPECT_TRUE(lottieLibrary().loaded());
    ASSERT_FALSE(red.frames.empty());
    ASSERT_FALSE(blue.frames.empty());
    EXPECT_EQ(QColor(red.frames.front().pixel(32, 32)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(blue.frames.front().pixel(32, 32)), QColor(0, 0, 255));
}

}  // namespace
}  // namespace talemo::expressions
