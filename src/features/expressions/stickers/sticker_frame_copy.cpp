#include "features/expressions/stickers/sticker_frame_copy.h"

#include <mpv/client.h>

#include <QBuffer>
#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/logging/app_logger.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/media_cache.h"
#include "core/media/playback/attachment_player.h"
#include "core/media/playback/mpv_library.h"
#include "core/media/playback/mpv_player.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/state/provider_container.h"
#include "core/state/worker.h"
#include "features/expressions/media/expression_media.h"
#include "features/expressions/stickers/tgs_check.h"

namespace talemo::expressions {

namespace {

std::optional<QByteArray> png(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG") || out.isEmpty()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<QByteArray> pictureFramePng(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Only the formats stickers and pictures come in are decoded: bytes that are something else (an SVG, a
    // TIFF, an icon, whatever plugin the system has) never reach a decoder made for other uses.
    static const QList<QByteArray> expected{"png", "jpeg", "jpg", "gif", "webp"};
    if (!expected.contains(reader.format().toLower())) return std::nullopt;
    reader.setAllocationLimit(256);
    const QImage first = reader.read();
    return png(first);
}

std::optional<QByteArray> tgsFramePng(const QByteArray& bytes) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F ||
        static_cast<unsigned char>(bytes[1]) != 0x8B)
        return std::nullopt;
    const media::DecodedMedia first = renderTgs(bytes, kTgsFrameSide, 1);
    return first.frames.empty() ? std::nullopt : png(first.frames.front());
}

QCoro::Task<QByteArray> videoFramePng(QByteArray bytes, std::chrono::milliseconds firstFrame) {
    // The player library is opened on a worker the first time, not on this thread.
    auto loading = media::loadMpvInWorker();
    if (!co_await std::move(loading))
        throw std::runtime_error("video: " + media::mpvMissingText().toStdString());
    // A player of its own, apart from the players of sticker views: no sound, no hardware decoding, paused
    // on its first frame.
    auto player = std::make_unique<media::MpvPlayer>(std::vector<std::pair<QString, QString>>{
        {"video", "auto"}, {"audio", "no"}, {"ao", "null"}, {"hwdec", "no"}, {"pause", "yes"}});
    if (!media::secureAttachmentPlayer(player.get(), media::AttachmentMediaKind::sticker))
        throw std::runtime_error("video: the player could not be restricted");
    QString failure;
    player->setEvents({.onError = [&failure](const QString& error) { failure = error; }, .onEndOfFile = {}});
    player->openBytes(bytes);
    const auto deadline = std::chrono::steady_clock::now() + firstFrame;
    while (std::chrono::steady_clock::now() < deadline) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        if (!failure.isEmpty()) throw std::runtime_error(("video: " + failure).toStdString());
        const auto shot = player->screenshot();
        if (!shot) continue;  // no frame drawn yet
        if (const auto out = png(*shot)) co_return *out;
        throw std::runtime_error("video: the frame could not be encoded");
    }
    throw std::runtime_error("video: no first frame within " + std::to_string(firstFrame.count()) + " ms");
}

bool writePngToClipboard(const QByteArray& pngBytes) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), pngBytes);
    clipboard->setMimeData(data);
    return true;
}

state::Plug<void()> frameRenderHook;

QCoro::Task<bool> copyStickerFrame(state::ProviderContainer& container, contracts::StickerPayload sticker) {
    try {
        if (sticker.mediaId.isEmpty()) co_return false;
        const auto rest = container.read(net::restPortProvider);
        const std::optional<QString> url = rest ? rest->mediaObjectUrl(sticker.mediaId) : std::nullopt;
        if (!url || url->isEmpty()) co_return false;
        // Everything the copy needs is taken now: the container may end while it waits.
        const std::shared_ptr<media::MediaCache> cache = container.read(media::mediaCacheProvider);
        const media::MediaFetch fetch =
            container.read(media::mediaFetchOfKindProvider)(media::FetchKind::expression);
        std::optional<QByteArray> bytes;
        if (cache) {
            auto cached = cache->get(media::CachedMediaImage::keyForUrl(*url));
            bytes = co_await std::move(cached);
        }
        if (!bytes) {
            if (!fetch) throw std::runtime_error("no media fetch");
            auto fetched = fetch(*url);
            bytes = co_await std::move(fetched);
        }
        if (bytes->size() > expressions::kMaxStickerBytes) throw std::runtime_error("sticker file too large");
        std::optional<QByteArray> frame;
        if (sticker.format == QLatin1String("webm")) {
            auto shot = videoFramePng(*bytes);
            frame = co_await std::move(shot);
        } else {
            // Rendering an animation's frame, decoding a picture and encoding the PNG: a worker's work.
            auto render = state::runInWorker([tgs = sticker.format == QLatin1String("tgs"), data = *bytes,
                                              hook = frameRenderHook.registered()] {
                if (hook) hook();
                return tgs ? tgsFramePng(data) : pictureFramePng(data);
            });
            frame = co_await std::move(render);
        }
        if (!frame) co_return false;
        if (!writePngToClipboard(*frame)) throw std::runtime_error("no clipboard");
        co_return true;
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("sticker copy.error: ") +
                                           QString::fromUtf8(e.what()));
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("sticker copy.error: unknown failure"));
    }
    co_return false;
}

}  // namespace talemo::expressions
