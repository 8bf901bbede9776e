#include "core/platform/scheme_icon.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtEndian>
#include <array>
#include <cmath>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/platform/one_shot.h"
#include "core/platform/thread_signal_stack.h"

namespace talemo::platform {
namespace {

std::uint32_t crc32Of(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) c = table[(c ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBe32(QByteArray& out, std::uint32_t value) {
    char b[4];
    qToBigEndian(value, b);
    out.append(b, 4);
}
void appendLe16(QByteArray& out, std::uint16_t value) {
    char b[2];
    qToLittleEndian(value, b);
    out.append(b, 2);
}
void appendLe32(QByteArray& out, std::uint32_t value) {
    char b[4];
    qToLittleEndian(value, b);
    out.append(b, 4);
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
    appendBe32(out, static_cast<std::uint32_t>(data.size()));
    QByteArray typed(type, 4);
    typed += data;
    out += typed;
    appendBe32(out, crc32Of(typed));
}

// Reads the inflated asset, refusing anything that runs past its end.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}
    QByteArray take(qsizetype n) {
        if (n < 0 || bytes_.size() - pos_ < n) throw std::runtime_error("scheme icon masks: truncated");
        QByteArray out = bytes_.mid(pos_, n);
        pos_ += n;
        return out;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint16_t u16() { return qFromLittleEndian<std::uint16_t>(take(2).constData()); }
    std::int16_t s16() { return qFromLittleEndian<std::int16_t>(take(2).constData()); }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

int roundedByte(double value) {
    const double r = std::round(value);  // halves away from zero
    if (!(r > 0)) return 0;
    return r > 255 ? 255 : static_cast<int>(r);
}

int channelOf(std::uint32_t argb, int c) {
    return static_cast<int>((argb >> (16 - 8 * c)) & 0xFF);
}

}  // namespace

QByteArray zlibCompress(const QByteArray& data, int level) {
    // qCompress writes the length as four big-endian bytes before the zlib stream.
    return qCompress(data, level).mid(4);
}

QByteArray zlibDecompress(const QByteArray& stream) {
    if (stream.isEmpty()) throw std::runtime_error("scheme icon masks: empty stream");
    // qUncompress takes the expected length first; it is only a first buffer size, grown as needed.
    QByteArray framed;
    appendBe32(framed, static_cast<std::uint32_t>(std::min<qsizetype>(stream.size() * 4, 1 << 24)));
    framed += stream;
    QByteArray out = qUncompress(framed);
    if (out.isEmpty()) throw std::runtime_error("scheme icon masks: not a zlib stream");
    return out;
}

SchemeIconMasks parseSchemeIconMasks(const QByteArray& zlibStream) {
    const QByteArray bytes = zlibDecompress(zlibStream);
    Reader r(bytes);
    if (bytes.size() < 5 || bytes.left(4) != "TLIM" || bytes[4] != 1) {
        throw std::runtime_error("scheme icon masks: not TLIM v1");
    }
    r.take(5);
    const int count = r.u8();
    SchemeIconMasks masks;
    for (int f = 0; f < count; ++f) {
        SchemeIconMaskFrame frame;
        frame.size = r.u16();
        if (frame.size < 1 || frame.size > 256) throw std::runtime_error("scheme icon masks: bad frame size");
        const qsizetype pixels = qsizetype(frame.size) * frame.size;
        frame.alpha = r.take(pixels);
        frame.kind = r.take(pixels);
        qsizetype solids = 0, blends = 0;
        for (char k : frame.kind) {
            if (k == 2) ++solids;
            if (k == 3) ++blends;
        }
        for (qsizetype i = 0; i < solids * 3; ++i) frame.solid.push_back(r.s16());
        for (qsizetype i = 0; i < blends * 5; ++i) frame.blend.push_back(r.s16());
        masks.frames.push_back(std::move(frame));
    }
    return masks;
}

QByteArray renderSchemeIconFrame(const SchemeIconMaskFrame& frame, const SchemeIconColors& colors) {
    const int size = frame.size;
    const qsizetype pixels = qsizetype(size) * size;
    QByteArray out(pixels * 4, '\0');
    if (frame.alpha.size() < pixels || frame.kind.size() < pixels) return out;
    qsizetype s = 0, b = 0;
    for (qsizetype i = 0; i < pixels; ++i) {
        const int a = static_cast<std::uint8_t>(frame.alpha[i]);
        const int k = static_cast<std::uint8_t>(frame.kind[i]);
        const bool solidOk = k != 2 || s + 3 <= frame.solid.size();
        const bool blendOk = k != 3 || b + 5 <= frame.blend.size();
        if (a != 0 && solidOk && blendOk) {
            const double x = double(i % size), y = double(i / size);
            const double h = (x + y + 1) / (2.0 * size);
            for (int c = 0; c < 3; ++c) {
                const double start = channelOf(colors.start, c), middle = channelOf(colors.middle, c),
                             end = channelOf(colors.end, c), ink = channelOf(colors.ink, c);
                double gradient;
                if (h <= 0.44) {
                    gradient = start + (h / 0.44) * (middle - start);
                } else {
                    const double t = std::min((h - 0.44) / 0.56, 1.0);
                    gradient = middle + t * (end - middle);
                }
                double value = gradient;
                if (k == 1) value = ink;
                if (k == 2) value = frame.solid[s + c] / 64.0;
                if (k == 3) {
                    value = frame.blend[b] / 16384.0 * gradient + frame.blend[b + 1] / 16384.0 * ink +
                            frame.blend[b + 2 + c] / 64.0;
                }
                out[i * 4 + c] = static_cast<char>(roundedByte(value));
            }
            out[i * 4 + 3] = static_cast<char>(a);
        }
        if (k == 2) s += 3;
        if (k == 3) b += 5;
    }
    return out;
}

QByteArray encodePngRgba(int width, int height, const QByteArray& rgba) {
    const qsizetype stride = qsizetype(width) * 4;
    QByteArray raw;
    raw.reserve((stride + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.append('\x01');  // Sub
        const char* row = rgba.constData() + y * stride;
        for (qsizetype i = 0; i < stride; ++i) {
            const auto left = i >= 4 ? static_cast<std::uint8_t>(row[i - 4]) : 0;
            raw.append(static_cast<char>(static_cast<std::uint8_t>(row[i]) - left));
        }
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBe32(header, static_cast<std::uint32_t>(width));
    appendBe32(header, static_cast<std::uint32_t>(height));
    header.append("\x08\x06\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlibCompress(raw, 9));
    appendChunk(png, "IEND", {});
    return png;
}

QByteArray buildIco(const QList<std::pair<QByteArray, int>>& frames) {
    QByteArray out;
    appendLe16(out, 0);
    appendLe16(out, 1);
    appendLe16(out, static_cast<std::uint16_t>(frames.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(frames.size());
    for (const auto& [png, size] : frames) {
        const char edge = static_cast<char>(size % 256);
        out.append(edge);
        out.append(edge);
        out.append('\0');  // colour count
        out.append('\0');  // reserved
        appendLe16(out, 1);
        appendLe16(out, 32);
        appendLe32(out, static_cast<std::uint32_t>(png.size()));
        appendLe32(out, offset);
        offset += static_cast<std::uint32_t>(png.size());
    }
    for (const auto& frame : frames) out += frame.first;
    return out;
}

QByteArray renderSchemeIcon(const SchemeIconMasks& masks, const SchemeIconColors& colors) {
    QList<std::pair<QByteArray, int>> pngs;
    for (const auto& frame : masks.frames) {
        pngs.push_back(
            {encodePngRgba(frame.size, frame.size, renderSchemeIconFrame(frame, colors)), frame.size});
    }
    return buildIco(pngs);
}

QCoro::Task<QByteArray> renderSchemeIconOnWorker(SchemeIconMasks masks, SchemeIconColors colors) {
    auto result = std::make_shared<OneShot<QByteArray>>();
    // The worker gets deep copies: Qt's shared containers must not be shared across threads while the UI
    // thread may still touch the originals.
    SchemeIconMasks copy;
    for (const auto& f : masks.frames) {
        copy.frames.push_back(SchemeIconMaskFrame{f.size, QByteArray(f.alpha.constData(), f.alpha.size()),
                                                  QByteArray(f.kind.constData(), f.kind.size()),
                                                  QVector<std::int16_t>(f.solid.begin(), f.solid.end()),
                                                  QVector<std::int16_t>(f.blend.begin(), f.blend.end())});
    }
    QObject* app = QCoreApplication::instance();
    std::thread([copy = std::move(copy), colors, result, app]() mutable {
        useOwnSignalStack();
        std::optional<QByteArray> bytes;
        std::exception_ptr error;
        try {
            bytes = renderSchemeIcon(copy, colors);
        } catch (...) {
            error = std::current_exception();
        }
        copy = {};
        QMetaObject::invokeMethod(
            app,
            [result, bytes = std::move(bytes), error]() mutable {
                if (error) {
                    result->fail(error);
                } else {
                    result->fill(std::move(*bytes));
                }
            },
            Qt::QueuedConnection);
    }).detach();
    auto awaiter = OneShot<QByteArray>::wait(result);
    QByteArray ico = co_await awaiter;
    co_return ico;
}

}  // namespace talemo::platform
