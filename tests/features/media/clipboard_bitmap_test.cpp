// Clipboard bitmaps into files: header sizes, masks and colour tables in the pixel offset, the alpha
// repair, and headers whose numbers would overflow.

#include <gtest/gtest.h>

#include <QImage>

#include "features/chat/media/clipboard_bitmap.h"

namespace talemo::chat {
namespace {

QByteArray dib(std::uint32_t header, int bits, std::uint32_t compression, std::uint32_t used, int total,
               int width = 2, int height = 2) {
    QByteArray b(total, '\0');
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put32(0, header);
    if (header == 12) {
        b[4] = char(width), b[6] = char(height), b[8] = 1;
        b[10] = char(bits);
    } else if (total >= 36) {
        put32(4, std::uint32_t(width));
        put32(8, std::uint32_t(height));
        b[12] = 1;
        b[14] = char(bits);
        put32(16, compression);
        put32(32, used);
    }
    return b;
}

std::uint32_t u32(const QByteArray& b, int at) {
    return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

TEST(ClipboardBitmap, HeadersAndPixelOffsets) {
    struct Case {
        const char* what;
        QByteArray in;
        std::optional<std::uint32_t> pixelOffset;  // none: rejected
    };
    const Case cases[] = {
        {"15 bytes", QByteArray(15, '\0'), std::nullopt},
        {"header 11", dib(11, 24, 0, 0, 64), std::nullopt},
        {"header 125", dib(125, 24, 0, 0, 200), std::nullopt},
        {"header larger than the input", dib(124, 24, 0, 0, 100), std::nullopt},
        {"header 20", dib(20, 24, 0, 0, 64), std::nullopt},
        {"24 bits, 2 x 2", dib(40, 24, 0, 0, 56), 54},
        {"8 bits without its table", dib(40, 8, 0, 0, 100), std::nullopt},
        {"8 bits with its table", dib(40, 8, 0, 0, 40 + 1024 + 8), 40 + 1024 + 14},
        {"bit fields", dib(40, 32, 3, 0, 40 + 12 + 16), 40 + 12 + 14},
        {"alpha bit fields", dib(40, 32, 6, 0, 40 + 16 + 16), 40 + 16 + 14},
        {"v5 bit fields", dib(124, 32, 3, 0, 124 + 16), 124 + 14},
        {"core, 8 bits", dib(12, 8, 0, 0, 12 + 768 + 4), 12 + 768 + 14},
        // A colour count that would wrap a 32-bit product of entries and 4.
        {"colours used 2^30", dib(40, 8, 0, 0x40000000u, 200), std::nullopt},
        {"colours used 2^32-1", dib(40, 8, 0, 0xFFFFFFFFu, 200), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto bmp = bmpFromDib(c.in);
        ASSERT_EQ(bmp.has_value(), c.pixelOffset.has_value()) << c.what;
        if (!bmp) continue;
        EXPECT_EQ(bmp->left(2), QByteArray("BM")) << c.what;
        EXPECT_EQ(u32(*bmp, 2), std::uint32_t(c.in.size() + 14)) << c.what;
        EXPECT_EQ(u32(*bmp, 10), *c.pixelOffset) << c.what;
        EXPECT_EQ(bmp->mid(14), c.in) << c.what;
    }
}

TEST(ClipboardBitmap, AlphaRepairOnlyWhenAllZero) {
    QByteArray zero = dib(40, 32, 0, 0, 40 + 16);
    for (int i = 40; i < zero.size(); ++i) zero[i] = char(i % 3 == 0 ? 0 : 90);
    for (int i = 43; i < zero.size(); i += 4) zero[i] = 0;
    const auto repaired = *bmpFromDib(zero);
    for (int i = 54 + 3; i < repaired.size(); i += 4) EXPECT_EQ(std::uint8_t(repaired[i]), 255);

    QByteArray some = zero;
    some[47] = char(128);
    const auto kept = *bmpFromDib(some);
    EXPECT_EQ(kept.mid(14), some);

    QByteArray fields = dib(40, 32, 3, 0, 40 + 12 + 16);
    EXPECT_EQ(bmpFromDib(fields)->mid(14), fields) << "bit fields are never repaired";
}

TEST(ClipboardBitmap, PngOfATwoByTwoBitmap) {
    QByteArray in = dib(40, 24, 0, 0, 56);
    // Bottom-up rows of 8 bytes: blue, green / red, white.
    const unsigned char rows[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    for (int i = 0; i < 16; ++i) in[40 + i] = char(rows[i]);
    const auto png = pngFromDib(in);
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "PNG");
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_FALSE(pngFromDib(QByteArray(10, '\0')));
}

}  // namespace
}  // namespace talemo::chat
