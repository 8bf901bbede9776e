#include "core/media/playback/mpv_player.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/media/playback/mpv_library.h"

namespace talemo::media {

namespace {

// The picture of one "screenshot-raw" answer (packed "bgr0" or "bgra" rows), or a null image.
QImage imageOfShot(const mpv_node& node) {
    if (node.format != MPV_FORMAT_NODE_MAP) return {};
    qint64 w = 0, h = 0, stride = 0;
    const mpv_byte_array* data = nullptr;
    QByteArray format;
    for (int i = 0; i < node.u.list->num; ++i) {
        const char* key = node.u.list->keys[i];
        const mpv_node& value = node.u.list->values[i];
        if (value.format == MPV_FORMAT_INT64) {
            if (qstrcmp(key, "w") == 0) w = value.u.int64;
            if (qstrcmp(key, "h") == 0) h = value.u.int64;
            if (qstrcmp(key, "stride") == 0) stride = value.u.int64;
        } else if (value.format == MPV_FORMAT_BYTE_ARRAY && qstrcmp(key, "data") == 0) {
            data = value.u.ba;
        } else if (value.format == MPV_FORMAT_STRING && qstrcmp(key, "format") == 0) {
            format = value.u.string;
        }
    }
    if (!data || w <= 0 || h <= 0 || w > 8192 || h > 8192 || stride < w * 4 ||
        static_cast<qint64>(data->size) < stride * h)
        return {};
    const auto kind = format == "bgra" ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    return QImage(static_cast<const uchar*>(data->data), int(w), int(h), int(stride), kind).copy();
}

void check(int status, const QString& what) {
    if (status < 0)
        throw MpvError(
            (what + QStringLiteral(": ") + QString::fromUtf8(mpv_error_string(status))).toStdString());
}

struct BytesStream {
    QByteArray data;
    qint64 position = 0;
};

int64_t readBytes(void* cookie, char* buf, uint64_t nbytes) {
    auto* stream = static_cast<BytesStream*>(cookie);
    const qint64 n = std::min<qint64>(qint64(nbytes), stream->data.size() - stream->position);
    if (n <= 0) return 0;
    std::memcpy(buf, stream->data.constData() + stream->position, size_t(n));
    stream->position += n;
    return n;
}
int64_t seekBytes(void* cookie, int64_t offset) {
    auto* stream = static_cast<BytesStream*>(cookie);
    if (offset < 0 || offset > stream->data.size()) return MPV_ERROR_GENERIC;
    stream->position = offset;
    return offset;
}
int64_t sizeOfBytes(void* cookie) {
    return static_cast<BytesStream*>(cookie)->data.size();
}
void closeBytes(void* cookie) {
    delete static_cast<BytesStream*>(cookie);
}

}  // namespace

int MpvBytesSource::addTo(mpv_handle* handle) {
    return mpv_stream_cb_add_ro(handle, "talemo-bytes", this,
                                [](void* user, char*, mpv_stream_cb_info* info) -> int {
                                    auto* stream = new BytesStream;
                                    stream->data = static_cast<MpvBytesSource*>(user)->current();
                                    info->cookie = stream;
                                    info->read_fn = &readBytes;
                                    info->seek_fn = &seekBytes;
                                    info->size_fn = &sizeOfBytes;
                                    info->close_fn = &closeBytes;
                                    return 0;
                                });
}

void MpvBytesSource::set(QByteArray bytes) {
    std::lock_guard lock(mutex_);
    current_ = std::move(bytes);
}

QByteArray MpvBytesSource::current() {
    std::lock_guard lock(mutex_);
    return current_;
}

MpvPlayer::MpvPlayer(const std::vector<std::pair<QString, QString>>& options)
    : context_(std::make_unique<QObject>()), bytes_(std::make_unique<MpvBytesSource>()) {
    handle_ = mpv_create();
    if (!handle_) {
        const QString missing = mpvMissingText();
        throw MpvError(missing.isEmpty() ? std::string("mpv: cannot create a player")
                                         : "mpv: cannot create a player: " + missing.toStdString());
    }
    std::vector<std::pair<QString, QString>> all = {{"config", "no"},       {"terminal", "no"},
                                                    {"vo", "null"},         {"video", "no"},
                                                    {"idle", "yes"},        {"input-default-bindings", "no"},
                                                    {"audio-display", "no"}};
    all.insert(all.end(), options.begin(), options.end());
    try {
        for (const auto& [name, value] : all) {
            check(mpv_set_option_string(handle_, name.toUtf8().constData(), value.toUtf8().constData()),
                  QStringLiteral("mpv option ") + name);
        }
        check(mpv_initialize(handle_), QStringLiteral("mpv initialise"));
        // The opener runs on libmpv's threads; the bytes outlive them (destroyed after the player ends).
        check(bytes_->addTo(handle_), QStringLiteral("mpv stream"));
    } catch (...) {
        mpv_terminate_destroy(handle_);
        throw;
    }
    mpv_set_wakeup_callback(
        handle_,
        [](void* data) {
            auto* self = static_cast<MpvPlayer*>(data);
            QMetaObject::invokeMethod(
                self->context_.get(), [self] { self->drain(); }, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer() {
    quiet();
    mpv_terminate_destroy(handle_);
}

void MpvPlayer::quiet() {
    if (!context_) return;
    mpv_set_wakeup_callback(handle_, nullptr, nullptr);
    context_.reset();  // drops wake-ups already queued
    events_ = {};
}

void MpvPlayer::setEvents(Events events) {
    events_ = std::move(events);
}

void MpvPlayer::setProperty(const QString& name, const QString& value) {
    check(mpv_set_property_string(handle_, name.toUtf8().constData(), value.toUtf8().constData()),
          QStringLiteral("mpv set ") + name);
}

QString MpvPlayer::property(const QString& name) const {
    char* value = mpv_get_property_string(handle_, name.toUtf8().constData());
    if (!value) throw MpvError(("mpv get " + name).toStdString());
    const QString text = QString::fromUtf8(value);
    mpv_free(value);
    return text;
}

std::optional<QImage> MpvPlayer::screenshot() const {
    if (!handle_) return std::nullopt;
    const char* args[] = {"screenshot-raw", "video", nullptr};
    mpv_node result{};
    if (mpv_command_ret(handle_, args, &result) < 0) return std::nullopt;
    QImage shot = imageOfShot(result);
    mpv_free_node_contents(&result);
    return shot;
}

void MpvPlayer::command(const QStringList& args) {
    std::vector<QByteArray> utf8;
    for (const QString& arg : args) utf8.push_back(arg.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& arg : utf8) argv.push_back(arg.constData());
    argv.push_back(nullptr);
    check(mpv_command(handle_, argv.data()), QStringLiteral("mpv ") + args.value(0));
}

void MpvPlayer::load(const QString& locator) {
    command({QStringLiteral("loadfile"), locator, QStringLiteral("replace")});
}

void MpvPlayer::openBytes(const QByteArray& bytes) {
    bytes_->set(bytes);
    load(QString::fromLatin1(MpvBytesSource::kLocator));
}

QStringList MpvPlayer::audioDeviceNames() const {
    mpv_node node;
    check(mpv_get_property(handle_, "audio-device-list", MPV_FORMAT_NODE, &node),
          QStringLiteral("mpv get audio-device-list"));
    QStringList names;
    if (node.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < node.u.list->num; ++i) {
            const mpv_node& entry = node.u.list->values[i];
            if (entry.format != MPV_FORMAT_NODE_MAP) continue;
            for (int k = 0; k < entry.u.list->num; ++k) {
                const mpv_node& value = entry.u.list->values[k];
                if (std::strcmp(entry.u.list->keys[k], "name") == 0 && value.format == MPV_FORMAT_STRING) {
                    names << QString::fromUtf8(value.u.string);
                }
            }
        }
    }
    mpv_free_node_contents(&node);
    return names;
}

void MpvPlayer::drain() {
    while (true) {
        mpv_event* event = mpv_wait_event(handle_, 0);
        if (event->event_id == MPV_EVENT_NONE) return;
        if (event->event_id != MPV_EVENT_END_FILE) continue;
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        // A handler may replace the events it was called from (an output's dispose clears them) or let the
        // player go: it runs from a copy, and draining ends once the player is gone.
        const QPointer<QObject> alive(context_.get());
        if (end->reason == MPV_END_FILE_REASON_ERROR && events_.onError) {
            const auto onError = events_.onError;
            onError(QString::fromUtf8(mpv_error_string(end->error)));
        } else if (end->reason == MPV_END_FILE_REASON_EOF && events_.onEndOfFile) {
            const auto onEndOfFile = events_.onEndOfFile;
            onEndOfFile();
        }
        if (!alive) return;
    }
}

}  // namespace talemo::media
