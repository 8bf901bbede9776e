#include "features/chat/media/clipboard_bitmap.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstdint>

namespace talemo::chat {

namespace {

std::uint32_t u32At(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t u16At(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return std::uint16_t(p[0] | p[1] << 8);
}

void putU32(QByteArray& b, qsizetype at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<QByteArray> bmpFromDib(const QByteArray& dib) {
    // Sizes are worked out in 64 bits and checked against the input, so no header value can wrap them.
    const std::uint64_t length = std::uint64_t(dib.size());
    if (length < 16) return std::nullopt;
    // The file header's size field is 32 bits.
    if (length + 14 > std::uint64_t(UINT32_MAX)) return std::nullopt;
    const std::uint64_t header = u32At(dib, 0);
    if (header < 12 || header > 124 || header > length) return std::nullopt;
    std::uint64_t bits = 0, compression = 0, masks = 0, table = 0;
    if (header == 12) {
        bits = u16At(dib, 10);
        table = bits <= 8 ? (std::uint64_t(1) << bits) * 3 : 0;
    } else {
        if (header < 40) return std::nullopt;
        bits = u16At(dib, 14);
        compression = u32At(dib, 16);
        const std::uint64_t used = u32At(dib, 32);
        const std::uint64_t entries = used != 0 ? used : (bits <= 8 ? std::uint64_t(1) << bits : 0);
        table = entries * 4;
        if (header == 40 && compression == 6) masks = 16;
        if (header == 40 && compression == 3) masks = 12;
    }
    const std::uint64_t pixels = header + masks + table;
    if (pixels > length) return std::nullopt;
    QByteArray out;
    out.reserve(qsizetype(length + 14));
    out.append("BM", 2);
    out.append(12, '\0');
    putU32(out, 2, std::uint32_t(length + 14));
    putU32(out, 10, std::uint32_t(pixels + 14));
    out.append(dib);
    if (bits == 32 && compression == 0) {
        const qsizetype start = qsizetype(pixels + 14);
        bool allZero = true;
        for (qsizetype i = start + 3; i < out.size(); i += 4)
            if (out[i] != 0) {
                allZero = false;
                break;
            }
        if (allZero)
            for (qsizetype i = start + 3; i < out.size(); i += 4) out[i] = char(0xFF);
    }
    return out;
}

std::optional<QByteArray> pngFromDib(const QByteArray& dib) {
    const auto bmp = bmpFromDib(dib);
    if (!bmp) return std::nullopt;
    QBuffer in;
    in.setData(*bmp);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "BMP");
    reader.setAllocationLimit(256);
    const QImage frame = reader.read();
    if (frame.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!frame.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
    return png;
}

}  // namespace talemo::chat
