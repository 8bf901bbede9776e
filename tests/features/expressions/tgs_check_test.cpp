// Animated vector stickers from any sender: gzip bombs, giant canvases and endless animations are refused
// before anything is drawn.

#include <gtest/gtest.h>
#include <zlib.h>

#include "features/expressions/stickers/tgs_check.h"

namespace talemo::stickers {
namespace {

QByteArray gzip(const QByteArray& text) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&s, uLong(text.size()))) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    s.avail_in = uInt(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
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

}  // namespace
}  // namespace talemo::stickers
