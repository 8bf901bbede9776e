#include "core/media/metadata_strip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

namespace talemo::media {

namespace {

using Piece = QByteArrayView;

// The byte at `i`; callers check the bounds first.
inline quint8 at(QByteArrayView b, qint64 i) {
    return static_cast<quint8>(b[i]);
}

inline quint32 u16be(QByteArrayView b, qint64 i) {
    return (quint32(at(b, i)) << 8) | at(b, i + 1);
}
inline quint32 u16le(QByteArrayView b, qint64 i) {
    return (quint32(at(b, i + 1)) << 8) | at(b, i);
}
inline quint32 u32be(QByteArrayView b, qint64 i) {
    return (u16be(b, i) << 16) | u16be(b, i + 2);
}
inline quint32 u32le(QByteArrayView b, qint64 i) {
    return (u16le(b, i + 2) << 16) | u16le(b, i);
}
inline quint64 u64be(QByteArrayView b, qint64 i) {
    return (quint64(u32be(b, i)) << 32) | u32be(b, i + 4);
}

// Whether the bytes at `i` (within [.., end)) begin with `prefix`.
bool startsAt(QByteArrayView b, qint64 i, std::string_view prefix, qint64 end = -1) {
    if (end < 0) end = b.size();
    if (i < 0 || end - i < qint64(prefix.size())) return false;
    return std::memcmp(b.data() + i, prefix.data(), prefix.size()) == 0;
}

QByteArray join(std::initializer_list<QByteArrayView> head, const std::vector<Piece>& pieces,
                std::size_t firstPiece = 0, std::initializer_list<QByteArrayView> tail = {}) {
    qsizetype total = 0;
    for (const auto& p : head) total += p.size();
    for (std::size_t i = firstPiece; i < pieces.size(); ++i) total += pieces[i].size();
    for (const auto& p : tail) total += p.size();
    QByteArray out;
    out.reserve(total);
    for (const auto& p : head) out.append(p);
    for (std::size_t i = firstPiece; i < pieces.size(); ++i) out.append(pieces[i]);
    for (const auto& p : tail) out.append(p);
    return out;
}

QByteArray be16(quint32 v) {
    const char b[2] = {char(v >> 8), char(v)};
    return QByteArray(b, 2);
}
QByteArray le32(quint32 v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

// A 26-byte big-endian TIFF block holding only the orientation tag.
QByteArray orientationTiff(int orientation) {
    QByteArray tiff = QByteArray::fromHex("4D4D002A000000080001011200030000000100");
    tiff.append(char(orientation));
    tiff.append(QByteArray(6, '\0'));
    return tiff;
}

// The orientation (1..8) in IFD0 of a TIFF block, or none.
std::optional<int> tiffOrientation(QByteArrayView t) {
    const qint64 n = t.size();
    if (n < 8) return std::nullopt;
    bool little;
    if (startsAt(t, 0, "II")) {
        little = true;
    } else if (startsAt(t, 0, "MM")) {
        little = false;
    } else {
        return std::nullopt;
    }
    auto r16 = [&](qint64 i) { return little ? u16le(t, i) : u16be(t, i); };
    auto r32 = [&](qint64 i) { return little ? u32le(t, i) : u32be(t, i); };
    if (r16(2) != 42) return std::nullopt;
    const qint64 ifd = r32(4);
    if (ifd + 2 > n) return std::nullopt;
    const qint64 count = r16(ifd);
    for (qint64 k = 0; k < count; ++k) {
        const qint64 e = ifd + 2 + 12 * k;
        if (e + 12 > n) return std::nullopt;
        if (r16(e) != 274) continue;
        if (r16(e + 2) != 3) return std::nullopt;
        const quint32 value = r16(e + 8);
        if (value >= 1 && value <= 8) return int(value);
        return std::nullopt;
    }
    return std::nullopt;
}

const std::string_view kExifHeader("Exif\0\0", 6);

bool keepJpegSegment(QByteArrayView b, quint8 marker, qint64 payload, qint64 end) {
    switch (marker) {
        case 0xE0:
            return startsAt(b, payload, std::string_view("JFIF\0", 5), end) ||
                   startsAt(b, payload, std::string_view("JFXX\0", 5), end);
        case 0xE1:
            return false;
        case 0xE2:
            return startsAt(b, payload, std::string_view("ICC_PROFILE\0", 12), end);
        case 0xEE:
            return startsAt(b, payload, "Adobe", end);
        case 0xEF:
        case 0xFE:
            return false;
        default:
            return !(marker >= 0xE3 && marker <= 0xED);
    }
}

}  // namespace

const char* metaFormatName(MetaFormat format) {
    switch (format) {
        case MetaFormat::jpeg:
            return "jpeg";
        case MetaFormat::png:
            return "png";
        case MetaFormat::webp:
            return "webp";
        case MetaFormat::gif:
            return "gif";
        case MetaFormat::isobmff:
            return "isobmff";
    }
    return "?";
}

std::optional<MetaFormat> metaFormatOf(QByteArrayView head) {
    head = head.first(std::min<qsizetype>(head.size(), 64));
    const qint64 n = head.size();
    if (n >= 3 && at(head, 0) == 0xFF && at(head, 1) == 0xD8 && at(head, 2) == 0xFF) return MetaFormat::jpeg;
    if (n >= 8 && at(head, 0) == 0x89 && startsAt(head, 1, "PNG")) return MetaFormat::png;
    if (n >= 12 && startsAt(head, 0, "RIFF") && startsAt(head, 8, "WEBP")) return MetaFormat::webp;
    if (n >= 6 && (startsAt(head, 0, "GIF87a") || startsAt(head, 0, "GIF89a"))) return MetaFormat::gif;
    if (n >= 12 && startsAt(head, 4, "ftyp")) return MetaFormat::isobmff;
    return std::nullopt;
}

std::optional<QByteArray> stripJpeg(QByteArrayView b) {
    const qint64 n = b.size();
    if (n < 4 || at(b, 0) != 0xFF || at(b, 1) != 0xD8) return std::nullopt;
    std::vector<Piece> pieces;
    bool removed = false;
    bool jfifFirst = false;
    std::optional<int> orientation;
    qint64 i = 2;
    while (n - i >= 2) {
        if (at(b, i) != 0xFF) return std::nullopt;
        const quint8 m = at(b, i + 1);
        if (m == 0xFF) {
            i += 1;
            continue;
        }
        if (m == 0xD9) {
            pieces.push_back(b.sliced(i, 2));
            if (i + 2 == n && !removed) return std::nullopt;
            QByteArray app1;
            if (orientation && *orientation != 1) {
                app1 = QByteArray("\xFF\xE1", 2) + be16(34) + QByteArray(kExifHeader.data(), 6) +
                       orientationTiff(*orientation);
            }
            const QByteArray soi("\xFF\xD8", 2);
            if (jfifFirst) return join({soi, pieces.front(), app1}, pieces, 1);
            return join({soi, app1}, pieces);
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pieces.push_back(b.sliced(i, 2));
            i += 2;
            continue;
        }
        if (n - i < 4) return std::nullopt;
        const qint64 length = u16be(b, i + 2);
        if (length < 2 || i + 2 + length > n) return std::nullopt;
        const qint64 end = i + 2 + length;
        const qint64 payload = i + 4;
        if (m == 0xDA) {
            qint64 j = end;
            bool found = false;
            while (j + 1 < n) {
                if (at(b, j) != 0xFF) {
                    ++j;
                    continue;
                }
                const quint8 next = at(b, j + 1);
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    j += 2;
                } else if (next == 0xFF) {
                    j += 1;
                } else {
                    found = true;
                    break;
                }
            }
            if (!found) return std::nullopt;
            pieces.push_back(b.sliced(i, j - i));
            i = j;
            continue;
        }
        if (m == 0xE1 && !orientation && n - i >= 10 && startsAt(b, payload, kExifHeader, end)) {
            orientation = tiffOrientation(b.sliced(payload + 6, end - payload - 6));
        }
        if (keepJpegSegment(b, m, payload, end)) {
            if (m == 0xE0 && pieces.empty()) jfifFirst = true;
            pieces.push_back(b.sliced(i, end - i));
        } else {
            removed = true;
        }
        i = end;
    }
    return std::nullopt;
}

std::optional<QByteArray> stripPng(QByteArrayView b) {
    const qint64 n = b.size();
    if (n < 8 || at(b, 0) != 0x89 || !startsAt(b, 1, "PNG")) return std::nullopt;
    std::vector<Piece> pieces{b.first(8)};
    bool removed = false;
    qint64 pos = 8;
    while (n - pos >= 12) {
        const qint64 span = 12 + qint64(u32be(b, pos));
        if (pos + span > n) return std::nullopt;
        const QByteArrayView type = b.sliced(pos + 4, 4);
        if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "eXIf" || type == "tIME") {
            removed = true;
        } else {
            pieces.push_back(b.sliced(pos, span));
        }
        pos += span;
        if (type == "IEND") {
            if (pos < n) removed = true;
            if (!removed) return std::nullopt;
            return join({}, pieces);
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> stripGif(QByteArrayView b) {
    const qint64 n = b.size();
    if (n < 13) return std::nullopt;
    qint64 pos = 13;
    if (at(b, 10) & 0x80) pos += 3 * (qint64(1) << ((at(b, 10) & 7) + 1));
    if (pos > n) return std::nullopt;
    std::vector<Piece> pieces{b.first(pos)};
    bool removed = false;
    // The position just past the sub-blocks that start at `p`, or none when they run off the end.
    auto pastSubBlocks = [&](qint64 p) -> std::optional<qint64> {
        while (true) {
            if (p >= n) return std::nullopt;
            const qint64 size = at(b, p);
            p += 1;
            if (size == 0) return p;
            p += size;
        }
    };
    while (pos < n) {
        const quint8 c = at(b, pos);
        if (c == 0x3B) {
            pieces.push_back(b.sliced(pos, 1));
            if (!removed && pos + 1 == n) return std::nullopt;
            return join({}, pieces);
        }
        if (c == 0x2C) {
            if (n - pos < 10) return std::nullopt;
            qint64 p = pos + 10;
            const quint8 flags = at(b, pos + 9);
            if (flags & 0x80) p += 3 * (qint64(1) << ((flags & 7) + 1));
            const auto end = pastSubBlocks(p + 1);
            if (!end) return std::nullopt;
            pieces.push_back(b.sliced(pos, *end - pos));
            pos = *end;
            continue;
        }
        if (c == 0x21) {
            if (pos + 1 >= n) return std::nullopt;
            const quint8 label = at(b, pos + 1);
            const auto end = pastSubBlocks(pos + 2);
            if (!end) return std::nullopt;
            bool drop = label == 0xFE;
            if (label == 0xFF && n - pos >= 14 && at(b, pos + 2) == 11) {
                const QByteArrayView id = b.sliced(pos + 3, 11);
                drop = id == "XMP DataXMP" || id.startsWith("MGK8BIM") || id.startsWith("MGKIPTC");
            }
            if (drop) {
                removed = true;
            } else {
                pieces.push_back(b.sliced(pos, *end - pos));
            }
            pos = *end;
            continue;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QByteArray> stripWebp(QByteArrayView b) {
    const qint64 n = b.size();
    if (n < 20) return std::nullopt;
    const qint64 riffEnd = qint64(u32le(b, 4)) + 8;
    if (riffEnd > n) return std::nullopt;
    std::vector<Piece> pieces;
    std::optional<std::size_t> vp8x;
    std::optional<int> orientation;
    bool dropped = false;
    qint64 pos = 12;
    while (pos + 8 <= riffEnd) {
        const QByteArrayView code = b.sliced(pos, 4);
        const qint64 size = u32le(b, pos + 4);
        const qint64 dataEnd = pos + 8 + size;
        if (dataEnd > riffEnd) return std::nullopt;
        const qint64 chunkEnd = std::min(dataEnd + (size & 1), riffEnd);
        if (code == "EXIF") {
            dropped = true;
            if (!orientation) {
                qint64 data = pos + 8;
                if (startsAt(b, data, kExifHeader, dataEnd)) data += 6;
                orientation = tiffOrientation(b.sliced(data, dataEnd - data));
            }
        } else if (code == "XMP ") {
            dropped = true;
        } else {
            pieces.push_back(b.sliced(pos, chunkEnd - pos));
            if (code == "VP8X") vp8x = pieces.size() - 1;
        }
        pos = chunkEnd;
    }
    if (!dropped && riffEnd == n) return std::nullopt;
    const bool writeOrientation = orientation && *orientation != 1 && vp8x;
    QByteArray header;  // the edited copy of the extended header
    if (vp8x && pieces[*vp8x].size() > 8) {
        header = pieces[*vp8x].toByteArray();
        quint8 flags = quint8(header[8]) & ~quint8(0x0C);
        if (writeOrientation) flags |= 0x08;
        header[8] = char(flags);
        pieces[*vp8x] = header;
    }
    QByteArray exif;
    if (writeOrientation) exif = QByteArray("EXIF") + le32(26) + orientationTiff(*orientation);
    qint64 chunks = exif.size();
    for (const Piece& p : pieces) chunks += p.size();
    return join({"RIFF", le32(quint32(chunks + 4)), "WEBP"}, pieces, 0, {exif});
}

std::optional<QByteArray> stripImageMetadata(QByteArrayView file) {
    const auto format = metaFormatOf(file);
    if (!format) return std::nullopt;
    switch (*format) {
        case MetaFormat::jpeg:
            return stripJpeg(file);
        case MetaFormat::png:
            return stripPng(file);
        case MetaFormat::webp:
            return stripWebp(file);
        case MetaFormat::gif:
            return stripGif(file);
        case MetaFormat::isobmff:
            break;
    }
    return std::nullopt;
}

std::optional<QByteArray> pictureAsUploaded(const QByteArray& bytes) {
    if (bytes.size() < 16) return bytes;
    const auto format = metaFormatOf(bytes);
    if (format == MetaFormat::isobmff) return std::nullopt;
    if (!format || bytes.size() > kMaxInMemory) return bytes;
    try {
        return stripImageMetadata(bytes).value_or(bytes);
    } catch (...) {
        return bytes;
    }
}

// ---- ISOBMFF ----

namespace {

struct Box {
    QByteArrayView type;
    qint64 start = 0;
    qint64 headerSize = 8;
    qint64 end = 0;
};

const QByteArray kXmpUuid = QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC");

// The boxes in [from, to) of `buf`.
std::vector<Box> children(QByteArrayView buf, qint64 from, qint64 to) {
    std::vector<Box> out;
    qint64 pos = from;
    while (to - pos >= 8) {
        quint64 size = u32be(buf, pos);
        qint64 header = 8;
        if (size == 1) {
            if (to - pos < 16) break;
            size = u64be(buf, pos + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(to - pos);
        }
        if (size < quint64(header) || size > quint64(to - pos)) break;
        out.push_back(Box{buf.sliced(pos + 4, 4), pos, header, pos + qint64(size)});
        pos += qint64(size);
    }
    return out;
}

class Patches {
public:
    void add(qint64 offset, qint64 length, std::optional<QByteArray> bytes = std::nullopt) {
        list.push_back(MetaPatch{offset, length, std::move(bytes)});
    }
    // The box keeps its size and place but becomes a "free" box with a zero payload.
    void freeBox(qint64 base, const Box& box) {
        add(base + box.start + 4, 4, QByteArray("free"));
        add(base + box.start + box.headerSize, box.end - box.start - box.headerSize);
    }
    std::vector<MetaPatch> list;
};

bool isXmpUuid(QByteArrayView buf, const Box& box) {
    const qint64 at = box.start + box.headerSize;
    return box.end - at >= 16 && buf.sliced(at, 16) == QByteArrayView(kXmpUuid);
}

// Zeros over the creation and modification times of an "mvhd", "tkhd" or "mdhd" box.
void blankTimes(QByteArrayView buf, qint64 base, const Box& box, Patches& out) {
    const qint64 payload = box.start + box.headerSize;
    if (box.end - payload < 4) return;
    const qint64 times = at(buf, payload) == 1 ? 16 : 8;
    if (box.end - payload >= 4 + times) out.add(base + payload + 4, times);
}

// Deeper "trak"/"mdia" nesting than any real file has is not walked (it would only exhaust the stack).
constexpr int kMaxMovieDepth = 16;

void walkMovie(QByteArrayView buf, qint64 base, qint64 from, qint64 to, Patches& out, int depth = 0) {
    if (depth > kMaxMovieDepth) return;
    for (const Box& child : children(buf, from, to)) {
        if (child.type == "udta" || child.type == "meta") {
            out.freeBox(base, child);
        } else if (child.type == "uuid") {
            if (isXmpUuid(buf, child)) out.freeBox(base, child);
        } else if (child.type == "mvhd" || child.type == "tkhd" || child.type == "mdhd") {
            blankTimes(buf, base, child, out);
        } else if (child.type == "trak" || child.type == "mdia") {
            walkMovie(buf, base, child.start + child.headerSize, child.end, out, depth + 1);
        }
    }
}

// The identifiers of the Exif and XMP items that an "iinf" box lists.
std::vector<quint64> metaItems(QByteArrayView buf, const Box& iinf) {
    std::vector<quint64> ids;
    const qint64 payload = iinf.start + iinf.headerSize;
    if (iinf.end - payload < 4) return ids;
    const qint64 entries = payload + (at(buf, payload) == 0 ? 6 : 8);
    if (entries > iinf.end) return ids;
    for (const Box& infe : children(buf, entries, iinf.end)) {
        if (infe.type != "infe") continue;
        const qint64 p = infe.start + infe.headerSize;
        if (infe.end - p < 4) continue;
        const quint8 version = at(buf, p);
        if (version < 2) continue;
        const qint64 idSize = version == 2 ? 2 : 4;
        const qint64 r = p + 4;
        if (r + idSize + 2 + 4 > infe.end) continue;
        const quint64 id = idSize == 2 ? u16be(buf, r) : u32be(buf, r);
        const QByteArrayView type = buf.sliced(r + idSize + 2, 4);
        bool metadata = type == "Exif";
        if (type == "mime") {
            const QByteArrayView rest = buf.sliced(r + idSize + 6, infe.end - (r + idSize + 6));
            const qsizetype nameEnd = rest.indexOf('\0');
            if (nameEnd >= 0) {
                QByteArrayView content = rest.sliced(nameEnd + 1);
                const qsizetype contentEnd = content.indexOf('\0');
                if (contentEnd >= 0) content = content.first(contentEnd);
                metadata = content.contains("rdf+xml") || content.contains("xmp");
            }
        }
        if (metadata) ids.push_back(id);
    }
    return ids;
}

// Zeros over the extents of the given items, as an "iloc" box places them.
void metaItemZeros(QByteArrayView buf, qint64 metaOffset, const Box& iloc, const std::optional<Box>& idat,
                   const std::vector<quint64>& ids, Patches& out) {
    const qint64 p = iloc.start + iloc.headerSize;
    if (iloc.end - p < 6) return;
    const quint8 version = at(buf, p);
    const int offsetSize = at(buf, p + 4) >> 4;
    const int lengthSize = at(buf, p + 4) & 15;
    const int baseSize = at(buf, p + 5) >> 4;
    const int indexSize = (version == 1 || version == 2) ? (at(buf, p + 5) & 15) : 0;
    qint64 cursor = p + 6;
    auto field = [&](int size) -> quint64 {
        if (size != 0 && size != 2 && size != 4 && size != 8) throw MetaFormatError("iloc field size");
        if (cursor + size > iloc.end) throw MetaFormatError("iloc runs off");
        quint64 value = 0;
        if (size == 2) value = u16be(buf, cursor);
        if (size == 4) value = u32be(buf, cursor);
        if (size == 8) value = u64be(buf, cursor);
        cursor += size;
        return value;
    };
    const int countSize = version >= 2 ? 4 : 2;
    const quint64 items = field(countSize);
    for (quint64 item = 0; item < items; ++item) {
        const quint64 id = field(countSize);
        const quint64 method = (version == 1 || version == 2) ? (field(2) & 15) : 0;
        field(2);  // data reference index
        const quint64 baseOffset = field(baseSize);
        const quint64 extents = field(2);
        const bool metadata = std::find(ids.begin(), ids.end(), id) != ids.end();
        for (quint64 e = 0; e < extents; ++e) {
            field(indexSize);
            const quint64 offset = field(offsetSize);
            const quint64 length = field(lengthSize);
            if (!metadata || length == 0) continue;
            constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max() / 4);
            if (baseOffset > kMax || offset > kMax || length > kMax) throw MetaFormatError("iloc runs off");
            if (method == 0) {
                out.add(qint64(baseOffset + offset), qint64(length));
            } else if (method == 1 && idat) {
                out.add(metaOffset + idat->start + idat->headerSize + qint64(baseOffset + offset),
                        qint64(length));
            }
        }
    }
}

}  // namespace

std::vector<MetaPatch> isobmffPatches(qint64 length, const RangeReader& read) {
    Patches out;
    qint64 offset = 0;
    while (length - offset >= 8) {
        const QByteArray head = read(offset, std::min(offset + 16, length));
        if (head.size() < 8) break;
        quint64 size = u32be(head, 0);
        qint64 header = 8;
        if (size == 1) {
            if (head.size() < 16) break;
            size = u64be(head, 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(length - offset);
        }
        if (size < quint64(header) || size > quint64(length - offset)) break;
        const QByteArrayView type = QByteArrayView(head).sliced(4, 4);
        const qint64 boxSize = qint64(size);
        if (type == "moov") {
            if (boxSize > kMaxInMemory) throw MetaFormatError("moov too large");
            const QByteArray buf = read(offset, offset + boxSize);
            if (buf.size() != boxSize) throw MetaFormatError("short read");
            walkMovie(buf, offset, header, boxSize, out);
        } else if (type == "meta") {
            if (boxSize > kMaxInMemory) throw MetaFormatError("meta too large");
            const QByteArray buf = read(offset, offset + boxSize);
            if (buf.size() != boxSize) throw MetaFormatError("short read");
            std::optional<Box> iinf, iloc, idat;
            bool pitm = false;
            for (const Box& child : children(buf, header + 4, boxSize)) {
                if (child.type == "iinf" && !iinf) iinf = child;
                if (child.type == "iloc" && !iloc) iloc = child;
                if (child.type == "idat" && !idat) idat = child;
                if (child.type == "pitm") pitm = true;
            }
            if (iloc || pitm) {
                if (iinf && iloc) {
                    const auto ids = metaItems(buf, *iinf);
                    if (!ids.empty()) metaItemZeros(buf, offset, *iloc, idat, ids, out);
                }
            } else {
                out.freeBox(offset, Box{type, 0, header, boxSize});
            }
        } else if (type == "udta") {
            out.freeBox(offset, Box{type, 0, header, boxSize});
        } else if (type == "uuid") {
            const QByteArray id = read(offset, std::min(offset + header + 16, length));
            const Box box{type, 0, header, qint64(id.size())};
            if (id.size() >= header + 16 && isXmpUuid(id, box))
                out.freeBox(offset, Box{type, 0, header, boxSize});
        }
        offset += boxSize;
    }
    std::stable_sort(out.list.begin(), out.list.end(),
                     [](const MetaPatch& a, const MetaPatch& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < out.list.size(); ++i) {
        if (out.list[i].offset < out.list[i - 1].offset + out.list[i - 1].length) {
            throw MetaFormatError("overlapping mends");
        }
    }
    return std::move(out.list);
}

MetaPatcher::MetaPatcher(std::shared_ptr<const std::vector<MetaPatch>> patches)
    : patches_(std::move(patches)) {}

void MetaPatcher::apply(char* data, qint64 size) {
    const qint64 a = offset_;
    const qint64 b = offset_ + size;
    offset_ = b;
    const auto& list = *patches_;
    while (next_ < list.size() && list[next_].offset + list[next_].length <= a) ++next_;
    for (std::size_t i = next_; i < list.size() && list[i].offset < b; ++i) {
        const MetaPatch& patch = list[i];
        const qint64 from = std::max(a, patch.offset);
        const qint64 to = std::min(b, patch.offset + patch.length);
        if (to <= from) continue;
        if (patch.bytes) {
            std::memcpy(data + (from - a), patch.bytes->constData() + (from - patch.offset),
                        size_t(to - from));
        } else {
            std::memset(data + (from - a), 0, size_t(to - from));
        }
    }
}

}  // namespace talemo::media
