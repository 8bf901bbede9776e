#include "features/expressions/stickers/tgs_check.h"

#include <zlib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "core/json/nesting.h"

namespace talemo::stickers {

namespace {

[[noreturn]] void refuse(const char* what) {
    throw std::runtime_error(std::string("sticker tgs: ") + what);
}

}  // namespace

QByteArray inflateTgs(const QByteArray& bytes, const TgsLimits& limits) {
    if (bytes.size() > limits.compressedBytes) refuse("the file is larger than its limit");
    if (bytes.size() < 2 || uchar(bytes[0]) != 0x1F || uchar(bytes[1]) != 0x8B) refuse("not gzip");
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) refuse("no inflater");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    QByteArray out;
    char chunk[16384];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            refuse("a broken gzip stream");
        }
        const qint64 produced = qint64(sizeof chunk - stream.avail_out);
        if (out.size() + produced > limits.inflatedBytes) {
            inflateEnd(&stream);
            refuse("unpacks past its limit");
        }
        out.append(chunk, qsizetype(produced));
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            refuse("the gzip stream ends early");
        }
    }
    inflateEnd(&stream);
    return out;
}

TgsInfo checkTgs(const QByteArray& bytes, const TgsLimits& limits) {
    const QByteArray text = inflateTgs(bytes, limits);
    json::checkNesting(std::string_view(text.constData(), std::size_t(text.size())));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) refuse("not a Lottie object");
    const QJsonObject lottie = doc.object();
    const auto number = [&](const char* key) {
        const QJsonValue v = lottie.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble())) refuse("a Lottie header without its numbers");
        return v.toDouble();
    };
    TgsInfo info;
    const double w = number("w"), h = number("h"), fr = number("fr"), ip = number("ip"), op = number("op");
    if (w <= 0 || h <= 0 || w > limits.canvas || h > limits.canvas) refuse("a canvas past its limit");
    if (fr <= 0 || op < ip || op - ip > limits.frames) refuse("more frames than its limit");
    info.width = int(w);
    info.height = int(h);
    info.frameRate = fr;
    info.frames = int(std::ceil(op - ip));
    return info;
}

}  // namespace talemo::stickers
