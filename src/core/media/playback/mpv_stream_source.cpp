#include "core/media/playback/mpv_stream_source.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace talemo::media {

// One opening of the stream by libmpv: its own read handle and position. It stays until the source goes:
// libmpv may still cancel a stream it has just closed (its cancel hook outlives the close while the player
// shuts down), so a closed reader is only closed, never freed under it.
struct MpvStreamReader {
    MpvStreamSource::Shared* shared = nullptr;  // the source's, which outlives every reader
    QFile file;
    qint64 position = 0;
    std::atomic<bool> cancelled{false};
};

struct MpvStreamSource::Shared {
    std::vector<std::unique_ptr<MpvStreamReader>> readers;  // under `mutex`
    std::mutex mutex;
    std::condition_variable arrived;
    QString path;
    qint64 written = 0;
    qint64 total = -1;
    bool done = false;
    bool complete = false;
    bool aborted = false;
};

namespace {

using Shared = MpvStreamSource::Shared;

// Writes the body into the temporary file and tells the readers how far it reaches.
class StreamSink final : public QIODevice {
public:
    explicit StreamSink(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
        file_.setFileTemplate(QDir::tempPath() + QStringLiteral("/talemo-stream-XXXXXX"));
    }
    // Makes the temporary file (once).
    bool prepare() {
        if (isOpen()) return true;
        if (!file_.open()) return false;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->path = file_.fileName();
        }
        return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->done || shared_->aborted) return -1;
        }
        const qint64 n = file_.write(data, size);
        if (n != size || !file_.flush()) return -1;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->written += n;
        }
        shared_->arrived.notify_all();
        return n;
    }

private:
    std::shared_ptr<Shared> shared_;
    QTemporaryFile file_;
};

using Reader = MpvStreamReader;

int64_t readStream(void* cookie, char* buf, uint64_t nbytes) {
    auto* reader = static_cast<Reader*>(cookie);
    Shared& s = *reader->shared;
    qint64 available = 0;
    {
        std::unique_lock lock(s.mutex);
        s.arrived.wait(
            lock, [&] { return s.aborted || reader->cancelled || s.done || s.written > reader->position; });
        if (s.aborted || reader->cancelled) return -1;
        available = s.written - reader->position;
        if (available <= 0) return s.complete ? 0 : -1;
    }
    const qint64 n = std::min<qint64>(qint64(nbytes), available);
    if (!reader->file.seek(reader->position)) return -1;
    const qint64 got = reader->file.read(buf, n);
    if (got <= 0) return -1;
    reader->position += got;
    return got;
}

int64_t seekStream(void* cookie, int64_t offset) {
    auto* reader = static_cast<Reader*>(cookie);
    std::lock_guard lock(reader->shared->mutex);
    const qint64 end = reader->shared->total >= 0 ? reader->shared->total
                       : reader->shared->done     ? reader->shared->written
                                                  : -1;
    if (offset < 0 || (end >= 0 && offset > end)) return MPV_ERROR_GENERIC;
    reader->position = offset;
    return offset;
}

int64_t sizeOfStream(void* cookie) {
    auto* reader = static_cast<Reader*>(cookie);
    std::lock_guard lock(reader->shared->mutex);
    if (reader->shared->total >= 0) return reader->shared->total;
    if (reader->shared->done) return reader->shared->written;
    return MPV_ERROR_UNSUPPORTED;
}

void cancelStream(void* cookie) {
    auto* reader = static_cast<Reader*>(cookie);
    {
        std::lock_guard lock(reader->shared->mutex);
        reader->cancelled = true;
    }
    reader->shared->arrived.notify_all();
}

void closeStream(void* cookie) {
    static_cast<Reader*>(cookie)->file.close();
}

}  // namespace

MpvStreamSource::MpvStreamSource() : shared_(std::make_shared<Shared>()) {
    sink_ = std::make_unique<StreamSink>(shared_);
}

MpvStreamSource::~MpvStreamSource() {
    abort();
}

bool MpvStreamSource::prepare() {
    return static_cast<StreamSink*>(sink_.get())->prepare();
}

int MpvStreamSource::addTo(mpv_handle* handle) {
    return mpv_stream_cb_add_ro(handle, "talemo-stream", this,
                                [](void* user, char*, mpv_stream_cb_info* info) -> int {
                                    auto* source = static_cast<MpvStreamSource*>(user);
                                    auto made = std::make_unique<Reader>();
                                    Reader* reader = made.get();
                                    reader->shared = source->shared_.get();
                                    QString path;
                                    {
                                        std::lock_guard lock(reader->shared->mutex);
                                        path = reader->shared->path;
                                    }
                                    reader->file.setFileName(path);
                                    if (path.isEmpty() || !reader->file.open(QIODevice::ReadOnly))
                                        return MPV_ERROR_LOADING_FAILED;
                                    {
                                        std::lock_guard lock(reader->shared->mutex);
                                        reader->shared->readers.push_back(std::move(made));
                                    }
                                    info->cookie = reader;
                                    info->read_fn = &readStream;
                                    info->seek_fn = &seekStream;
                                    info->size_fn = &sizeOfStream;
                                    info->close_fn = &closeStream;
                                    info->cancel_fn = &cancelStream;
                                    return 0;
                                });
}

QIODevice* MpvStreamSource::sink() {
    return sink_.get();
}

void MpvStreamSource::setTotal(qint64 total) {
    {
        std::lock_guard lock(shared_->mutex);
        if (total >= 0) shared_->total = total;
    }
    shared_->arrived.notify_all();
}

void MpvStreamSource::finish(bool complete) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->done) return;
        shared_->done = true;
        shared_->complete = complete;
        if (!complete) shared_->total = -1;
    }
    shared_->arrived.notify_all();
}

void MpvStreamSource::abort() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->aborted = true;
    }
    shared_->arrived.notify_all();
}

qint64 MpvStreamSource::written() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->written;
}

}  // namespace talemo::media
