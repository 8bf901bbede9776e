#include "features/safes/sealed_upload.h"

#include <mpv/client.h>

#include <QBuffer>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <cmath>

#include "core/logging/app_logger.h"
#include "core/media/playback/attachment_player.h"
#include "core/media/playback/mpv_library.h"
#include "core/media/playback/mpv_player.h"
#include "core/media/upload_body.h"
#include "core/net/rest/rest_port.h"
#include "core/state/error_text.h"
#include "core/state/worker.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/sealed_file.h"

namespace talemo::safes {
namespace {

const logging::Logger& log() {
    static const logging::Logger logger(QStringLiteral("safe"));
    return logger;
}

const QString kOctetStream = QStringLiteral("application/octet-stream");

QByteArray pngOf(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return out;
}

// The image look of a file of at most 64 MiB; runs on a worker thread.
SafeFileLook imageLookOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the file cannot be read");
    if (file.size() > DeviceSafeLookMaker::kMaxImageBytes) return {};
    QByteArray bytes = file.readAll();
    QSize size;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader header(&buffer);
        header.setAutoTransform(false);
        size = header.size();
    }
    if (!size.isValid() || size.width() < 1 || size.height() < 1) throw std::runtime_error("no image size");
    SafeFileLook look;
    look.w = size.width();
    look.h = size.height();
    const auto preview = safePreviewOf(size, [&bytes](QSize target) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        reader.setScaledSize(target);
        return reader.read();
    });
    zeroBytes(bytes);
    if (preview) {
        const bool previewLandscape = preview->width > preview->height;
        const bool headerLandscape = *look.w > *look.h;
        if (preview->width != preview->height && previewLandscape != headerLandscape)
            std::swap(look.w, look.h);
        look.preview = preview->png;
    }
    return look;
}

std::function<void(bool)>& lookWorkerHook() {
    static std::function<void(bool)> hook;
    return hook;
}

// A look player: libmpv's calls may come from any thread, and its start, its synchronous commands (a
// screenshot waits for the core, which a starting decoder holds) and its end (joining libmpv's threads)
// take milliseconds each, so every step runs on a worker and the UI thread only waits for them. Its events
// are read by the steps themselves (no wake-ups reach a thread of the pool).
using LookPlayer = std::shared_ptr<media::MpvPlayer>;

LookPlayer makeLookPlayer(const QString& path) {
    if (lookWorkerHook()) lookWorkerHook()(true);
    auto player = std::make_shared<media::MpvPlayer>(std::vector<std::pair<QString, QString>>{
        {"video", "auto"}, {"audio", "no"}, {"ao", "null"}, {"hwdec", "no"}, {"pause", "yes"}});
    player->quiet();
    if (!media::secureAttachmentPlayer(player.get(), media::AttachmentMediaKind::video))
        throw std::runtime_error("the player could not be restricted");
    player->load(path);
    return player;
}

// The frame shown now, none while there is none yet; throws when the file failed to play.
std::optional<QImage> lookShot(const LookPlayer& player) {
    for (;;) {
        mpv_event* event = mpv_wait_event(player->handle(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        if (event->event_id != MPV_EVENT_END_FILE) continue;
        const auto* end = static_cast<mpv_event_end_file*>(event->data);
        if (end->reason == MPV_END_FILE_REASON_ERROR) throw std::runtime_error(mpv_error_string(end->error));
    }
    const auto frame = player->screenshot();
    if (frame && frame->isNull()) throw std::runtime_error("the frame could not be read");
    return frame;
}

// Ends a look player on a worker (not awaited).
void endLookPlayer(LookPlayer player) {
    if (!player) return;
    state::workerPool().start([player = std::move(player)]() mutable {
        if (lookWorkerHook()) lookWorkerHook()(false);
        player.reset();
    });
}

// The video look: a player of its own that never plays (no sound, no hardware decoding, paused) shows the
// first frame within 6 s; its size, its duration and a tiny preview of that frame.
QCoro::Task<SafeFileLook> videoLookOf(QString path) {
    auto loading = media::loadMpvInWorker();
    if (!co_await std::move(loading)) throw std::runtime_error(media::mpvMissingText().toStdString());
    auto making = state::runInWorker([path] { return makeLookPlayer(path); });
    LookPlayer player = co_await std::move(making);
    // The player ends on a worker on every path, also when a step throws.
    struct Ending {
        LookPlayer& player;
        ~Ending() { endLookPlayer(std::move(player)); }
    } ending{player};
    QImage shot;
    const auto deadline = std::chrono::steady_clock::now() + DeviceSafeLookMaker::kFirstFrame;
    while (shot.isNull()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("no first frame within 6 s");
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        auto looking = state::runInWorker([player] { return lookShot(player); });
        const std::optional<QImage> frame = co_await std::move(looking);
        if (frame) shot = *frame;
    }
    auto measuring = state::runInWorker([player, shot] {
        SafeFileLook look;
        bool ok = false;
        const qint64 w = player->property(QStringLiteral("width")).toLongLong(&ok);
        if (ok && w >= 1) look.w = w;
        const qint64 h = player->property(QStringLiteral("height")).toLongLong(&ok);
        if (ok && h >= 1) look.h = h;
        const double seconds = player->property(QStringLiteral("duration")).toDouble(&ok);
        const auto micros = ok ? static_cast<std::int64_t>(seconds * 1e6) : 0;
        if (micros >= 1) look.dur = micros / 1000;
        const auto preview = safePreviewOf(shot.size(), [&shot](QSize target) {
            return shot.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        });
        if (preview) look.preview = preview->png;
        return look;
    });
    co_return co_await std::move(measuring);
}

}  // namespace

void setSafeLookWorkerHook(std::function<void(bool making)> hook) {
    lookWorkerHook() = std::move(hook);
}

bool isSafeInlineImage(const QString& type) {
    static const QStringList types = {QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                                      QStringLiteral("image/gif"), QStringLiteral("image/webp"),
                                      QStringLiteral("image/bmp")};
    return types.contains(type);
}

bool isSafeInlineVideo(const QString& type) {
    static const QStringList types = {QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"),
                                      QStringLiteral("video/webm"), QStringLiteral("video/ogg"),
                                      QStringLiteral("video/x-matroska")};
    return types.contains(type);
}

QString safeFileName(const SafePickedFile& file) {
    QString path = file.path;
    path.replace(u'\\', u'/');
    const QString name = path.section(u'/', -1).trimmed();
    return name.isEmpty() ? QStringLiteral("file") : name;
}

QString safeFileType(const SafePickedFile& file) {
    const QString own = file.mimeType.trimmed().toLower();
    if (!own.isEmpty() && own != kOctetStream) return own;
    const QMimeDatabase db;
    const QList<QMimeType> found = db.mimeTypesForFileName(safeFileName(file));
    for (const QMimeType& type : found) {
        if (type.isValid() && !type.isDefault()) return type.name().toLower();
    }
    return kOctetStream;
}

std::optional<SafePreview> safePreviewOf(QSize size, const std::function<QImage(QSize)>& decodeAt) {
    const int w = size.width();
    const int h = size.height();
    if (w < 1 || h < 1) return std::nullopt;
    const double scale = 20.0 / std::max(w, h);
    const int tw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, 20);
    const int th = std::clamp(static_cast<int>(std::lround(h * scale)), 1, 20);
    const QImage frame = decodeAt(QSize(tw, th));
    if (frame.isNull()) return std::nullopt;
    QByteArray png = pngOf(frame);
    if (png.isEmpty()) return std::nullopt;
    return SafePreview{frame.width(), frame.height(), std::move(png)};
}

QCoro::Task<SafeFileLook> DeviceSafeLookMaker::look(SafePickedFile file, QString type) {
    try {
        if (isSafeInlineImage(type)) {
            const QString path = file.path;
            // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await twice.
            auto job = [path] { return imageLookOf(path); };
            co_return co_await state::runInWorker(std::move(job));
        }
        if (isSafeInlineVideo(type)) {
            auto looking = videoLookOf(file.path);
            co_return co_await std::move(looking);
        }
    } catch (...) {
        log().info(QStringLiteral("safe.look.failed type=") + type + QStringLiteral(": ") +
                   state::errorText(std::current_exception()));
    }
    co_return SafeFileLook{};
}

const state::Provider<std::shared_ptr<SafeLookMaker>> safeLookMakerProvider(
    "safeLookMakerProvider",
    [](state::Ref&) -> std::shared_ptr<SafeLookMaker> { return std::make_shared<DeviceSafeLookMaker>(); });

QCoro::Task<SafeUpload> uploadSafeFile(QString conversationId, SafePickedFile file, SafeFileLook look,
                                       net::ProgressCallback onProgress, std::shared_ptr<net::RestPort> rest,
                                       std::shared_ptr<const SafeSealer> sealer, qint64 size) {
    // One guarded copy of the file key for the whole upload; every opened stream seals under a cipher of
    // its own, disposed with the stream.
    auto fileKey = std::make_shared<GuardedBytes>(GuardedBytes::copyOf(sealer->random(kSafeKeyBytes)));
    const QByteArray prefix = sealer->random(16);
    const QByteArray ad = safeFileAd(conversationId);
    media::UploadBody body = co_await media::readUploadBody(file.path);
    if (body.changed) size = body.length;
    const qint64 plainLength = size;
    auto open = [body, sealer, fileKey, ad, prefix, plainLength]() -> std::unique_ptr<QIODevice> {
        QByteArray key(reinterpret_cast<const char*>(fileKey->data()),
                       static_cast<qsizetype>(fileKey->size()));
        auto cipher = sealer->chunkCipher(key);
        zeroBytes(key);
        return std::make_unique<SealingDevice>(body.open(), std::move(cipher), ad, prefix, plainLength);
    };
    contracts::UploadResult result =
        co_await rest->uploadSealed(safeSealedLength(plainLength), std::move(onProgress), open);
    contracts::AttachmentPayload attachment;
    attachment.id = result.id;
    attachment.url = result.url;
    attachment.filename = result.originalFilename.value_or(QStringLiteral("file.vsf"));
    attachment.type = result.contentType;
    attachment.size = result.sizeBytes;
    attachment.sealed = true;
    SafeNoteFile note;
    note.id = result.id;
    note.key =
        QByteArray(reinterpret_cast<const char*>(fileKey->data()), static_cast<qsizetype>(fileKey->size()));
    note.name = safeFileName(file);
    note.type = safeFileType(file);
    note.size = plainLength;
    note.w = look.w;
    note.h = look.h;
    note.dur = look.dur;
    note.preview = look.preview;
    fileKey->reset();
    co_return SafeUpload{std::move(attachment), std::move(note)};
}

}  // namespace talemo::safes
