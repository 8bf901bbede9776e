#pragma once

// Text packed as a gzip stream, for the tests of vector stickers (TGS files are gzipped Lottie JSON).

#include <zlib.h>

#include <QByteArray>

namespace talemo::test {

inline QByteArray gzipText(const QByteArray& text) {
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

}  // namespace talemo::test
