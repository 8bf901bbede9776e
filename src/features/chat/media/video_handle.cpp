#include "features/chat/media/video_handle.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/playback/attachment_player.h"
#include "core/media/playback/mpv_library.h"
#include "core/media/playback/mpv_player.h"
#include "core/media/playback/mpv_stream_source.h"
#include "core/net/cancel_token.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/chat/media/viewer_items.h"
#include "features/safes/safe_video_server.h"

namespace talemo::chat {

MediaVideoHandle::~MediaVideoHandle() = default;

void MediaVideoHandle::set(MediaVideoState next) {
    if (disposed_ || next == state_) return;
    state_ = next;
    Q_EMIT stateChanged();
}

namespace {
std::vector<std::pair<QString, QString>>& extraRestrictions() {
    static std::vector<std::pair<QString, QString>> properties;
    return properties;
}
}  // namespace

void setExtraVideoRestrictions(std::vector<std::pair<QString, QString>> properties) {
    extraRestrictions() = std::move(properties);
}

QString formatVideoTime(std::chrono::milliseconds t) {
    const qint64 total = std::max<qint64>(0, t.count() / 1000);
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString formatVideoLength(std::chrono::milliseconds t) {
    const qint64 total = std::max<qint64>(0, t.count() / 1000);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

namespace {

using std::chrono::milliseconds;

milliseconds secondsToMs(double s) {
    return milliseconds(qint64(std::llround(std::max(0.0, s) * 1000)));
}

void logLine(const QString& text) {
    logging::AppLogger::root().info(withoutLinkQueries(text));
}

enum Observed : uint64_t { kTime = 1, kDuration, kCache, kPause, kCacheWait, kEof, kWidth, kHeight };
// The answer to a load asked without waiting (its refusal fails the player).
constexpr uint64_t kLoadReply = 100;

// Draws libmpv's frames in software on a thread of its own, into pictures of the view's size that the UI
// thread only paints: a new frame (told on libmpv's threads) wakes it; each finished picture is a new image,
// never one the UI thread holds, and is announced on the UI thread through `receiver`.
class FrameRenderer {
public:
    FrameRenderer(mpv_render_context* render, QObject* receiver, std::function<void()> announce)
        : render_(render), receiver_(receiver), announce_(std::move(announce)) {}
    ~FrameRenderer() { stop(); }
    // Starts the thread: only one mpv_render_* call may run at a time, so after the update callback is set.
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // Ends the thread (after the frame being drawn); update calls may still come and find it idle.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    static void onUpdate(void* data) {
        auto* self = static_cast<FrameRenderer*>(data);
        {
            std::lock_guard lock(self->mutex_);
            self->pending_ = true;
        }
        self->wake_.notify_all();
    }
    // A frame told before its size was known is drawn once the size comes.
    void setBox(QSize box) {
        {
            std::lock_guard lock(mutex_);
            if (box == box_) return;
            box_ = box;
            pending_ = true;
        }
        wake_.notify_all();
    }
    void setVideoSize(int64_t width, int64_t height) {
        {
            std::lock_guard lock(mutex_);
            const QSize video(int(std::clamp<int64_t>(width, 0, 1 << 14)),
                              int(std::clamp<int64_t>(height, 0, 1 << 14)));
            if (video == video_) return;
            video_ = video;
            pending_ = true;
        }
        wake_.notify_all();
    }
    QImage frame() const {
        std::lock_guard lock(mutex_);
        return front_;
    }

private:
    void run() {
        // libmpv tells of a frame once: one told before the UI thread had read the picture's size from the
        // player's events is kept until the size comes.
        bool undrawn = false;
        for (;;) {
            QSize size;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || pending_; });
                if (stop_) return;
                pending_ = false;
                size = video_;
                if (box_.width() > 0 && box_.height() > 0)
                    size = size.scaled(box_.boundedTo(size), Qt::KeepAspectRatio);
            }
            if (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) undrawn = true;
            if (!undrawn || size.width() <= 0 || size.height() <= 0) continue;
            undrawn = false;
            size = size.expandedTo(QSize(2, 2));
            QImage picture(size, QImage::Format_RGB32);
            int wh[2] = {size.width(), size.height()};
            size_t stride = size_t(picture.bytesPerLine());
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_SW_SIZE, wh},
                {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                {MPV_RENDER_PARAM_SW_POINTER, picture.bits()},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            if (mpv_render_context_render(render_, params) < 0) continue;
            {
                std::lock_guard lock(mutex_);
                front_ = std::move(picture);
            }
            QMetaObject::invokeMethod(
                receiver_, [announce = announce_] { announce(); }, Qt::QueuedConnection);
        }
    }

    mpv_render_context* render_;
    QObject* receiver_;  // deleted only after this renderer
    std::function<void()> announce_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool pending_ = false;
    QSize box_, video_;
    QImage front_;
    std::thread thread_;
};

// What one player is made of. libmpv's client and render calls may come from any thread; its start
// (the core's threads, the demuxer and decoder tables, the audio output) costs 6-16 ms, so a worker makes it
// and hands it to the UI thread.
struct MpvCore {
    mpv_handle* handle = nullptr;
    mpv_render_context* render = nullptr;
    QString failure;  // empty when the player is ready
};

std::function<void(bool)>& workerHook() {
    static std::function<void(bool)> hook;
    return hook;
}

// Destroys a player that was made but not taken (its handle went first); the sources it reads outlive it.
void destroyCore(MpvCore core, std::shared_ptr<media::MpvBytesSource> held,
                 std::shared_ptr<media::MpvStreamSource> stream) {
    stream->abort();
    if (core.render) mpv_render_context_free(core.render);
    if (core.handle) mpv_terminate_destroy(core.handle);
    (void)held;
}

// Makes a player on the calling thread (a worker), narrowed from the start: before any address is known the
// demuxer may open local files only, in the container formats of attachment video.
MpvCore makeCore(const std::shared_ptr<media::MpvBytesSource>& held,
                 const std::shared_ptr<media::MpvStreamSource>& stream) {
    if (workerHook()) workerHook()(true);
    MpvCore core;
    auto fail = [&](QString why) {
        destroyCore(std::exchange(core, MpvCore{}), held, stream);
        core.failure = std::move(why);
        return core;
    };
    core.handle = mpv_create();
    if (!core.handle) {
        const QString missing = media::mpvMissingText();
        return fail(missing.isEmpty() ? QStringLiteral("cannot create a player") : missing);
    }
    std::vector<std::pair<QString, QString>> options = {
        {"config", "no"},        {"terminal", "no"}, {"idle", "yes"},      {"input-default-bindings", "no"},
        {"vo", "libmpv"},        {"hwdec", "no"},    {"keep-open", "yes"}, {"demuxer-max-bytes", "33554432"},
        {"audio-display", "no"}, {"osc", "no"},
    };
    // Two decoder threads: by default ffmpeg starts one per core, each with frames of its own, which made a
    // small GIF's player cost megabytes. No scripts either (each player ran a Lua thread).
    options.emplace_back("vd-lavc-threads", "2");
    options.emplace_back("load-scripts", "no");
    for (const auto& p : media::attachmentPlayerProperties(media::AttachmentMediaKind::video, std::nullopt))
        options.push_back(p);
    if (qEnvironmentVariableIsSet("TALEMO_DISABLE_SOUND")) options.emplace_back("ao", "null");
    for (const auto& [name, value] : options) {
        if (mpv_set_option_string(core.handle, name.toUtf8().constData(), value.toUtf8().constData()) < 0)
            return fail(QStringLiteral("option ") + name + QStringLiteral(" refused"));
    }
    if (mpv_initialize(core.handle) < 0) return fail(QStringLiteral("initialise failed"));
    // The bytes outlive the player: it is destroyed before the sources go.
    if (held->addTo(core.handle) < 0) return fail(QStringLiteral("no memory stream"));
    // A received address is never opened by the player: the fetch service streams it in here.
    if (stream->addTo(core.handle) < 0) return fail(QStringLiteral("no guarded stream"));
    mpv_request_log_messages(core.handle, "info");
    mpv_observe_property(core.handle, kTime, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(core.handle, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(core.handle, kCache, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    mpv_observe_property(core.handle, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(core.handle, kCacheWait, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(core.handle, kEof, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(core.handle, kWidth, "dwidth", MPV_FORMAT_INT64);
    mpv_observe_property(core.handle, kHeight, "dheight", MPV_FORMAT_INT64);
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&core.render, core.handle, params) < 0) {
        core.render = nullptr;
        return fail(QStringLiteral("no software renderer"));
    }
    return core;
}

class MpvVideoHandle final : public MediaVideoHandle {
public:
    // The player is made on a worker; commands given meanwhile wait for it, in their order.
    explicit MpvVideoHandle(std::shared_ptr<media::MediaDownloader> downloader)
        : wake_(std::make_unique<QObject>()), downloader_(std::move(downloader)) {
        creating_ = true;
        state::spawnFor(this)(create(QPointer<MpvVideoHandle>(this), held_, stream_),
                              QStringLiteral("media video create"));
    }

    ~MpvVideoHandle() override { release(); }

    void open(QString address, bool autoplay, MediaSource source) override {
        if (disposed_) return;
        if (creating_) {
            pending_.push_back([this, address, autoplay, source] { open(address, autoplay, source); });
            return;
        }
        if (!handle_) return;
        securing_ = true;
        QPointer<MpvVideoHandle> self(this);
        state::spawnFor(self.data())(secureAndLoad(self, std::move(address), autoplay, source),
                                     QStringLiteral("media video open"));
    }

    void openBytes(QByteArray bytes, bool autoplay) override {
        if (disposed_) return;
        if (creating_) {
            pending_.push_back([this, bytes, autoplay] { openBytes(bytes, autoplay); });
            return;
        }
        if (!handle_) return;
        try {
            harden(media::AttachmentMediaKind::sticker, std::nullopt);
        } catch (const std::exception& e) {
            markFailed(QStringLiteral("hardening failed: ") + QString::fromUtf8(e.what()));
            return;
        }
        held_->set(std::move(bytes));
        setFlag("pause", !autoplay);
        paused_ = !autoplay;
        const char* args[] = {"loadfile", media::MpvBytesSource::kLocator, "replace", nullptr};
        if (mpv_command_async(handle_, kLoadReply, args) < 0) {
            markFailed(QStringLiteral("load refused"));
            return;
        }
        loaded_ = true;
        MediaVideoState next = state();
        next.playing = !paused_;
        set(next);
    }

    void play() override {
        after([this] {
            // Playing again after the end starts over.
            if (state().ended) {
                const char* args[] = {"seek", "0", "absolute", nullptr};
                mpv_command_async(handle_, 0, args);
            }
            setFlag("pause", false);
        });
    }
    void pause() override {
        after([this] { setFlag("pause", true); });
    }
    void seek(milliseconds position) override {
        after([this, position] {
            const QByteArray t = QByteArray::number(double(position.count()) / 1000, 'f', 3);
            const char* args[] = {"seek", t.constData(), "absolute", nullptr};
            mpv_command_async(handle_, 0, args);
        });
    }
    void setRate(double rate) override {
        after([this, rate] {
            double r = rate;
            mpv_set_property_async(handle_, 0, "speed", MPV_FORMAT_DOUBLE, &r);
        });
    }
    void setLoop(bool loop) override {
        after([this, loop] { setText("loop-file", loop ? "inf" : "no"); });
    }
    void setMuted(bool muted) override {
        after([this, muted] {
            setText("aid", muted ? "no" : "auto");
            double v = muted ? 0 : volume_;
            mpv_set_property_async(handle_, 0, "volume", MPV_FORMAT_DOUBLE, &v);
        });
    }
    void preferHardwareDecoding() override {
        after([this] { setText("hwdec", "auto-safe"); });
    }
    void setVolume(int percent) override {
        volume_ = std::clamp(percent, 0, 100);
        after([this] {
            double v = volume_;
            mpv_set_property_async(handle_, 0, "volume", MPV_FORMAT_DOUBLE, &v);
        });
    }
    void dispose() override {
        if (disposed_) return;
        disposed_ = true;
        pending_.clear();
        release();
    }

    // The position libmpv last reported (it is observed): asking the player would wait for its core,
    // which a starting decoder or audio output holds for a fifth of a second.
    milliseconds position() const override { return state().position; }
    std::optional<QSize> videoSize() const override {
        if (width_ > 0 && height_ > 0) return QSize(int(width_), int(height_));
        return std::nullopt;
    }
    QImage frame() const override { return renderer_ ? renderer_->frame() : QImage(); }
    void setFrameSize(QSize size) override {
        box_ = size;
        if (renderer_) renderer_->setBox(size);
    }

private:
    static void onWake(void* data) {
        auto* self = static_cast<MpvVideoHandle*>(data);
        QMetaObject::invokeMethod(
            self->wakeObject_, [self] { self->drain(); }, Qt::QueuedConnection);
    }

    static QCoro::Task<> create(QPointer<MpvVideoHandle> self, std::shared_ptr<media::MpvBytesSource> held,
                                std::shared_ptr<media::MpvStreamSource> stream) {
        auto making = state::runInWorker([held, stream] { return makeCore(held, stream); });
        MpvCore core = co_await std::move(making);
        if (!self || self->disposed_) {
            // Nobody plays it any more: it goes on a worker, as it came.
            state::workerPool().start([core, held, stream] { destroyCore(core, held, stream); });
            co_return;
        }
        self->creating_ = false;
        if (!core.failure.isEmpty()) {
            self->pending_.clear();
            self->markFailed(core.failure);
            co_return;
        }
        self->handle_ = core.handle;
        self->render_ = core.render;
        // libmpv calls these on its own threads: the wake-up only posts to the wake object, which the
        // handle owns and deletes after the callback is unset, so a late call finds no receiver; a new
        // frame wakes the renderer, which draws it on a thread of its own and posts the finished picture.
        // The renderer posts to an object of its own, which lives until the renderer's thread has ended
        // (on the worker that ends the player); a picture announced after the handle went finds no handle.
        self->wakeObject_ = self->wake_.get();
        MpvVideoHandle* raw = self.data();
        self->frameWake_ = new QObject;
        self->renderer_ = std::make_unique<FrameRenderer>(self->render_, self->frameWake_, [self] {
            if (self && !self->disposed_) Q_EMIT self->frameChanged();
        });
        if (self->box_.isValid()) self->renderer_->setBox(self->box_);
        mpv_set_wakeup_callback(self->handle_, &MpvVideoHandle::onWake, raw);
        mpv_render_context_set_update_callback(self->render_, &FrameRenderer::onUpdate,
                                               self->renderer_.get());
        self->renderer_->start();
        // What was asked for meanwhile, in its order (an open among them holds the later ones again).
        auto pending = std::move(self->pending_);
        self->pending_.clear();
        for (auto& command : pending) {
            if (!self || self->disposed_) co_return;
            self->after(std::move(command));
        }
    }

    static QCoro::Task<> secureAndLoad(QPointer<MpvVideoHandle> self, QString address, bool autoplay,
                                       MediaSource source) {
        const QUrl url = QUrl::fromUserInput(address);
        const QString scheme = url.scheme().toLower();
        // A safe's sealed video is played from the safe's own loopback server (which fetched its sealed
        // bytes through the fetch service): the player reads that server directly, so it can seek.
        const bool safeServer =
            source == MediaSource::safeLoopback && scheme == u"http" && safes::isSafeVideoAddress(address);
        const bool remote = !safeServer && (scheme == u"https" || scheme == u"http");
        bool allowed = false;
        QString reason;
        if (safeServer) {
            allowed = true;
        } else if (remote) {
            // Checked, resolved and fetched by the fetch service; the player reads what it streams.
            allowed = !self->streaming_ && self->stream_->prepare();
            if (!allowed)
                reason =
                    self->streaming_ ? QStringLiteral("already opened") : QStringLiteral("no temporary file");
        } else if (scheme == u"file" && source == MediaSource::ownLocal) {
            allowed = true;
        } else {
            reason = QStringLiteral("a received address may not be ") +
                     (scheme.isEmpty() ? QStringLiteral("local") : scheme);
        }
        if (!self || self->disposed_) co_return;
        if (allowed) {
            try {
                self->harden(media::AttachmentMediaKind::video,
                             safeServer ? std::optional<QString>(address) : std::nullopt);
            } catch (const std::exception& e) {
                allowed = false;
                reason = QStringLiteral("hardening failed: ") + QString::fromUtf8(e.what());
            }
        }
        if (!allowed) {
            self->securing_ = false;
            self->pending_.clear();
            self->markFailed(QStringLiteral("refused ") + address + QStringLiteral(": ") + reason);
            co_return;
        }
        self->setFlag("pause", !autoplay);
        self->paused_ = !autoplay;
        if (remote) {
            self->streaming_ = true;
            state::spawnFor(self.data())(
                feed(self, self->downloader_, self->stream_, self->streamCancel_, address),
                QStringLiteral("media video stream"));
        }
        const QByteArray target = remote       ? QByteArray(media::MpvStreamSource::kLocator)
                                  : safeServer ? address.toUtf8()
                                               : url.toLocalFile().toUtf8();
        const char* args[] = {"loadfile", target.constData(), "replace", nullptr};
        if (mpv_command_async(self->handle_, kLoadReply, args) < 0) {
            self->markFailed(QStringLiteral("load refused"));
        } else {
            self->loaded_ = true;
            MediaVideoState next = self->state();
            next.playing = !self->paused_;
            self->set(next);
        }
        self->securing_ = false;
        auto pending = std::move(self->pending_);
        self->pending_.clear();
        for (auto& command : pending)
            if (self && !self->disposed_) command();
    }

    // Fetches a received address through the fetch service into the stream the player reads.
    static QCoro::Task<> feed(QPointer<MpvVideoHandle> self,
                              std::shared_ptr<media::MediaDownloader> downloader,
                              std::shared_ptr<media::MpvStreamSource> stream,
                              std::shared_ptr<net::CancelToken> cancel, QString address) {
        QString failure;
        bool cancelled = false;
        try {
            if (!downloader) throw std::runtime_error("no fetch service");
            auto run = downloader->downloadToSink(
                address, stream->sink(), cancel, [stream](qint64, qint64 total) { stream->setTotal(total); });
            co_await std::move(run);
            stream->finish(true);
            co_return;
        } catch (const media::MediaDownloadCancelled&) {
            cancelled = true;  // the player was let go, or failed first
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        stream->finish(false);
        // A body that ends before it is whole (refused, stalled, cut off) fails the video even after its
        // first frames played: the player would stop where the bytes ran out, with nothing said.
        if (!cancelled && self && !self->disposed_)
            self->markFailed(QStringLiteral("refused ") + address + QStringLiteral(": ") + failure, true);
    }

    // Sets every restricting property; throws when one is refused, so nothing loads unrestricted.
    void harden(media::AttachmentMediaKind kind, const std::optional<QString>& address) {
        auto properties = media::attachmentPlayerProperties(kind, address);
        for (const auto& extra : extraRestrictions()) properties.push_back(extra);
        for (const auto& [name, value] : properties) {
            const int status =
                mpv_set_property_string(handle_, name.toUtf8().constData(), value.toUtf8().constData());
            if (status < 0)
                throw std::runtime_error(
                    (name + QStringLiteral(": ") + QString::fromUtf8(mpv_error_string(status)))
                        .toStdString());
        }
    }

    void after(std::function<void()> command) {
        if (disposed_ || (!handle_ && !creating_)) return;
        if (securing_ || creating_) {
            pending_.push_back(std::move(command));
            return;
        }
        command();
    }

    // Properties and commands are handed to libmpv without waiting for its core (a starting decoder or
    // audio output holds it for a fifth of a second); it applies them in the order given.
    void setFlag(const char* name, bool value) {
        int flag = value ? 1 : 0;
        mpv_set_property_async(handle_, 0, name, MPV_FORMAT_FLAG, &flag);
    }
    void setText(const char* name, const char* value) {
        mpv_set_property_async(handle_, 0, name, MPV_FORMAT_STRING, &value);
    }

    // Before its first frame a failure fails the video; after it only one of its body (`broken`) does.
    void markFailed(const QString& why, bool broken = false) {
        streamCancel_->cancel();  // nothing more is fetched for a player that failed
        logging::AppLogger::root().warning(
            withoutLinkQueries(QStringLiteral("media.viewer mpv error: ") + why));
        broken_ = broken_ || broken;
        MediaVideoState next = state();
        if (!next.started || broken) next.failed = true;
        set(next);
    }

    void drain() {
        while (handle_ && !disposed_) {
            mpv_event* event = mpv_wait_event(handle_, 0);
            if (!event || event->event_id == MPV_EVENT_NONE) break;
            MediaVideoState next = state();
            switch (event->event_id) {
                case MPV_EVENT_LOG_MESSAGE: {
                    const auto* m = static_cast<mpv_event_log_message*>(event->data);
                    logLine(QStringLiteral("media.viewer mpv[") + QString::fromUtf8(m->level) +
                            QStringLiteral("] ") + QString::fromUtf8(m->prefix) + QStringLiteral(": ") +
                            QString::fromUtf8(m->text).trimmed());
                    break;
                }
                case MPV_EVENT_COMMAND_REPLY:
                    if (event->reply_userdata == kLoadReply && event->error < 0) {
                        markFailed(QStringLiteral("load refused: ") +
                                   QString::fromUtf8(mpv_error_string(event->error)));
                        continue;
                    }
                    break;
                case MPV_EVENT_END_FILE: {
                    const auto* e = static_cast<mpv_event_end_file*>(event->data);
                    if (e->reason == MPV_END_FILE_REASON_ERROR) {
                        markFailed(QString::fromUtf8(mpv_error_string(e->error)));
                        continue;
                    }
                    if (e->reason == MPV_END_FILE_REASON_EOF) next.ended = true;
                    break;
                }
                case MPV_EVENT_PROPERTY_CHANGE: {
                    const auto* p = static_cast<mpv_event_property*>(event->data);
                    const bool none = p->format == MPV_FORMAT_NONE;
                    switch (event->reply_userdata) {
                        case kTime:
                            if (!none) next.position = secondsToMs(*static_cast<double*>(p->data));
                            break;
                        case kDuration:
                            if (!none) next.duration = secondsToMs(*static_cast<double*>(p->data));
                            break;
                        case kCache:
                            if (!none)
                                next.buffered = next.position + secondsToMs(*static_cast<double*>(p->data));
                            break;
                        case kPause:
                            if (!none) {
                                paused_ = *static_cast<int*>(p->data) != 0;
                                next.playing = loaded_ && !paused_;
                                if (next.playing) next.ended = false;
                            }
                            break;
                        case kCacheWait:
                            if (!none) next.buffering = *static_cast<int*>(p->data) != 0;
                            break;
                        case kEof:
                            if (!none && *static_cast<int*>(p->data) != 0) next.ended = true;
                            break;
                        case kWidth:
                        case kHeight:
                            (event->reply_userdata == kWidth ? width_ : height_) =
                                none ? 0 : *static_cast<int64_t*>(p->data);
                            if (renderer_) renderer_->setVideoSize(width_, height_);
                            // Started once both sides are known (they come as two events, often apart).
                            if (width_ > 0 && height_ > 0) {
                                next.started = true;
                                next.failed = broken_;
                            }
                            break;
                        default:
                            break;
                    }
                    break;
                }
                default:
                    break;
            }
            set(next);
        }
    }

    void release() {
        // No thread of the player may still wait for bytes when it is destroyed.
        streamCancel_->cancel();
        stream_->abort();
        if (handle_) mpv_set_wakeup_callback(handle_, nullptr, nullptr);
        wake_.reset();  // drops calls already posted
        if (!handle_ && !render_) return;
        // Ending the player joins the renderer's thread and libmpv's own (tens of milliseconds): a worker
        // does it, in this order: the renderer's thread first (no two mpv_render_* calls at once), then the
        // callback, the renderer it pointed at, the context and the player; the sources they read and the
        // renderer's receiver go after them.
        std::shared_ptr<FrameRenderer> renderer(renderer_.release());
        mpv_render_context* render = std::exchange(render_, nullptr);
        mpv_handle* handle = std::exchange(handle_, nullptr);
        QObject* frameWake = std::exchange(frameWake_, nullptr);
        state::workerPool().start(
            [renderer, render, handle, frameWake, held = held_, stream = stream_]() mutable {
                if (workerHook()) workerHook()(false);
                if (renderer) renderer->stop();
                if (render) mpv_render_context_set_update_callback(render, nullptr, nullptr);
                renderer.reset();
                if (render) mpv_render_context_free(render);
                if (handle) mpv_terminate_destroy(handle);
                held.reset();
                stream.reset();
                if (frameWake) frameWake->deleteLater();
            });
    }

    mpv_handle* handle_ = nullptr;
    mpv_render_context* render_ = nullptr;
    std::unique_ptr<QObject> wake_;
    std::shared_ptr<media::MpvBytesSource> held_ = std::make_shared<media::MpvBytesSource>();
    std::shared_ptr<media::MediaDownloader> downloader_;
    std::shared_ptr<media::MpvStreamSource> stream_ = std::make_shared<media::MpvStreamSource>();
    std::shared_ptr<net::CancelToken> streamCancel_ = net::CancelToken::create();
    bool streaming_ = false;
    bool broken_ = false;  // the fetched body ended before it was whole: failed whatever comes after
    QObject* wakeObject_ = nullptr;
    QObject* frameWake_ = nullptr;  // the renderer's receiver, deleted after its thread ended
    bool paused_ = false;
    bool loaded_ = false;
    bool securing_ = false;
    bool creating_ = false;  // the player is being made on a worker
    QSize box_;
    std::deque<std::function<void()>> pending_;
    int64_t width_ = 0, height_ = 0;
    int volume_ = 100;
    std::unique_ptr<FrameRenderer> renderer_;
};

}  // namespace

void setVideoPlayerWorkerHook(std::function<void(bool making)> hook) {
    workerHook() = std::move(hook);
}

std::unique_ptr<MediaVideoHandle> makeMpvVideoHandle(std::shared_ptr<media::MediaDownloader> downloader) {
    if (!downloader)
        downloader = std::make_shared<media::MediaDownloader>(
            std::make_shared<media::AttachmentLinks>(nullptr),
            std::make_shared<media::MediaHttp>(media::MediaHttp::Options::forKind(media::FetchKind::video)));
    return std::make_unique<MpvVideoHandle>(std::move(downloader));
}

const state::Provider<MediaVideoFactory> mediaVideoFactoryProvider(
    "mediaVideoFactoryProvider", [](state::Ref& ref) -> MediaVideoFactory {
        auto downloader = ref.read(media::mediaVideoDownloaderProvider);
        return [downloader] { return makeMpvVideoHandle(downloader); };
    });

}  // namespace talemo::chat
