#include "features/logs/log_zip.h"

#include <zlib.h>

#include <cstdint>

namespace talemo::logs {

namespace {

void put16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}

void put32(QByteArray& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t get16(const QByteArray& in, qsizetype at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      (static_cast<unsigned char>(in[at + 1]) << 8));
}

std::uint32_t get32(const QByteArray& in, qsizetype at) {
    return static_cast<std::uint32_t>(get16(in, at)) | (static_cast<std::uint32_t>(get16(in, at + 2)) << 16);
}

std::optional<QByteArray> deflateRaw(const QByteArray& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<QByteArray> inflateRaw(const QByteArray& data, qsizetype size) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    QByteArray out;
    out.resize(size);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (rc != Z_STREAM_END || static_cast<qsizetype>(stream.total_out) != size) return std::nullopt;
    return out;
}

constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kDosDate = (1 << 5) | 1;  // 1980-01-01: the archive carries no times

}  // namespace

QByteArray zipEntries(const ZipEntries& entries) {
    QByteArray out;
    QByteArray central;
    for (const auto& [name, data] : entries) {
        const QByteArray nameBytes = name.toUtf8();
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
        std::optional<QByteArray> packed = deflateRaw(data);
        const std::uint16_t method = packed ? kDeflated : 0;
        const QByteArray body = packed ? *packed : data;
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, kUtf8Names);
        put16(out, method);
        put16(out, 0);
        put16(out, kDosDate);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(body.size()));
        put32(out, static_cast<std::uint32_t>(data.size()));
        put16(out, static_cast<std::uint16_t>(nameBytes.size()));
        put16(out, 0);
        out += nameBytes;
        out += body;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, kUtf8Names);
        put16(central, method);
        put16(central, 0);
        put16(central, kDosDate);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(body.size()));
        put32(central, static_cast<std::uint32_t>(data.size()));
        put16(central, static_cast<std::uint16_t>(nameBytes.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += nameBytes;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

std::optional<ZipEntries> unzipEntries(const QByteArray& archive) {
    ZipEntries out;
    qsizetype at = 0;
    while (at + 30 <= archive.size() && get32(archive, at) == 0x04034b50) {
        const std::uint16_t method = get16(archive, at + 8);
        const std::uint32_t crc = get32(archive, at + 14);
        const qsizetype packedSize = get32(archive, at + 18);
        const qsizetype size = get32(archive, at + 22);
        const qsizetype nameSize = get16(archive, at + 26);
        const qsizetype extraSize = get16(archive, at + 28);
        const qsizetype dataAt = at + 30 + nameSize + extraSize;
        if (dataAt + packedSize > archive.size()) return std::nullopt;
        const QString name = QString::fromUtf8(archive.mid(at + 30, nameSize));
        const QByteArray packed = archive.mid(dataAt, packedSize);
        std::optional<QByteArray> data;
        if (method == 0) data = packed;
        if (method == kDeflated) data = inflateRaw(packed, size);
        if (!data) return std::nullopt;
        if (static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data->constData()),
                                             static_cast<uInt>(data->size()))) != crc) {
            return std::nullopt;
        }
        out.emplace_back(name, *data);
        at = dataAt + packedSize;
    }
    return out;
}

}  // namespace talemo::logs
