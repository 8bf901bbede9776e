#include "features/expressions/stickers/tgs_check.h"

#include <rlottie.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <string>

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

media::DecodedMedia renderTgs(const QByteArray& bytes, int side, int maxFrames, qint64 maxBytes) {
    const TgsInfo info = checkTgs(bytes);
    const QByteArray json = inflateTgs(bytes);
    // Without a cache key: the composition is parsed for this call and freed with it.
    auto animation =
        rlottie::Animation::loadFromData(json.toStdString(), std::string(), std::string(), false);
    if (!animation) throw std::runtime_error("not a TGS (gzipped Lottie)");
    side = std::clamp(side, 1, 1024);
    const qint64 frameBytes = qint64(side) * side * 4;
    const int total =
        std::max<int>(1, int(std::min<size_t>(animation->totalFrame(), size_t(info.frames + 1))));
    const int room = int(std::clamp<qint64>(maxBytes / frameBytes, 1, std::max(1, maxFrames)));
    const int step = (total + room - 1) / room;
    const double rate = animation->frameRate() > 0 ? animation->frameRate() : 60;
    media::DecodedMedia out;
    out.loopCount = -1;
    out.frameCount = total;
    for (int frame = 0; frame < total && int(out.frames.size()) < room; frame += step) {
        QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(canvas.bits()), size_t(side), size_t(side),
                                 size_t(canvas.bytesPerLine()));
        animation->renderSync(size_t(frame), surface);
        out.frames.push_back(std::move(canvas));
        out.delaysMs.push_back(std::max(10, int(std::lround(1000.0 * step / rate))));
    }
    return out;
}

}  // namespace talemo::stickers
