#include "features/expressions/stickers/tgs_check.h"

#include <rlottie_capi.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include <zlib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "core/json/nesting.h"
#include "core/platform/lazy_library.h"

namespace talemo::expressions {

namespace {

[[noreturn]] void refuse(const char* what) {
    throw std::runtime_error(std::string("sticker tgs: ") + what);
}

// The renderer's functions, from its library once it is open.
struct Lottie {
    decltype(&lottie_animation_from_data) fromData = nullptr;
    decltype(&lottie_animation_destroy) destroy = nullptr;
    decltype(&lottie_animation_get_totalframe) totalFrame = nullptr;
    decltype(&lottie_animation_get_framerate) frameRate = nullptr;
    decltype(&lottie_animation_render) render = nullptr;
};

// Opens the renderer on the calling worker the first time; throws with the missing file's name when it
// cannot.
Lottie lottie() {
    platform::LazyLibrary& library = lottieLibrary();
    static std::once_flag configured;
    if (!library.load()) throw std::runtime_error("sticker tgs: " + library.missingText().toStdString());
    Lottie out;
    out.fromData = reinterpret_cast<decltype(out.fromData)>(library.symbol("lottie_animation_from_data"));
    out.destroy = reinterpret_cast<decltype(out.destroy)>(library.symbol("lottie_animation_destroy"));
    out.totalFrame =
        reinterpret_cast<decltype(out.totalFrame)>(library.symbol("lottie_animation_get_totalframe"));
    out.frameRate =
        reinterpret_cast<decltype(out.frameRate)>(library.symbol("lottie_animation_get_framerate"));
    out.render = reinterpret_cast<decltype(out.render)>(library.symbol("lottie_animation_render"));
    if (!out.fromData || !out.destroy || !out.totalFrame || !out.frameRate || !out.render)
        refuse("the renderer library lacks its functions");
    // The renderer keeps no parsed compositions: every call parses its own and frees it (a kept one would
    // be found again under the same empty key).
    std::call_once(configured, [&library] {
        using Configure = void (*)(size_t);
        if (const auto configure =
                reinterpret_cast<Configure>(library.symbol("_ZN7rlottie23configureModelCacheSizeEm")))
            configure(0);
    });
    return out;
}

}  // namespace

platform::LazyLibrary& lottieLibrary() {
    static platform::LazyLibrary* library = new platform::LazyLibrary("rlottie", "librlottie.so.0-1");
    return *library;
}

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
    const Lottie api = lottie();
    const std::string text = json.toStdString();
    Lottie_Animation* animation = api.fromData(text.c_str(), "", "");
    if (!animation) throw std::runtime_error("not a TGS (gzipped Lottie)");
    const std::unique_ptr<Lottie_Animation, decltype(api.destroy)> owned(animation, api.destroy);
    side = std::clamp(side, 1, 1024);
    const qint64 frameBytes = qint64(side) * side * 4;
    const int total =
        std::max<int>(1, int(std::min<size_t>(api.totalFrame(animation), size_t(info.frames + 1))));
    const int room = int(std::clamp<qint64>(maxBytes / frameBytes, 1, std::max(1, maxFrames)));
    const int step = (total + room - 1) / room;
    const double rate = api.frameRate(animation) > 0 ? api.frameRate(animation) : 60;
    media::DecodedMedia out;
    out.loopCount = -1;
    out.frameCount = total;
    for (int frame = 0; frame < total && int(out.frames.size()) < room; frame += step) {
        QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        api.render(animation, size_t(frame), reinterpret_cast<uint32_t*>(canvas.bits()), size_t(side),
                   size_t(side), size_t(canvas.bytesPerLine()));
        out.frames.push_back(std::move(canvas));
        out.delaysMs.push_back(std::max(10, int(std::lround(1000.0 * step / rate))));
    }
    return out;
}

}  // namespace talemo::expressions
