#include "core/diagnostics/log_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/platform/app_paths.h"
#include "core/platform/thread_signal_stack.h"
#include "core/state/clock.h"

namespace talemo::diagnostics {
namespace {

class SystemLogFile final : public LogFileHandle {
public:
    explicit SystemLogFile(int fd) : fd_(fd) {}
    ~SystemLogFile() override { ::close(fd_); }

    bool append(const QByteArray& bytes) override {
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            left -= n;
        }
        return true;
    }
    void sync() override { (void)::fdatasync(fd_); }

private:
    int fd_;
};

}  // namespace

QString logFolder() {
    return platform::AppPaths::applicationFolder() + QStringLiteral("/logs");
}

QString logFileName() {
    const std::optional<QString> profile = platform::AppPaths::profile();
    if (!profile) return QStringLiteral("talemo.log");
    return QStringLiteral("talemo-") + *profile + QStringLiteral(".log");
}

LogFileOpener systemLogFileOpener() {
    return [](const QString& path) -> std::unique_ptr<LogFileHandle> {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        return std::make_unique<SystemLogFile>(fd);
    };
}

// The writer thread and the state only it touches (the handle), with the path the owner may read.
struct LogSink::Writer {
    Writer(LogFileOpener open, std::atomic<bool>& openFlag) : opener(std::move(open)), isOpen(openFlag) {
        thread = std::thread([this] { run(); });
    }
    ~Writer() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            lastIsSync = false;
        }
        wake.notify_all();
    }

    // Queues a sync of everything written before it. A sync that is still the last job queued already
    // covers the text queued since (it joined a batch written before that sync), so none is added.
    void postSync() {
        {
            std::lock_guard lock(mutex);
            if (lastIsSync && !jobs.empty()) return;
            jobs.push_back([this] {
                if (handle) handle->sync();
            });
            lastIsSync = true;
        }
        wake.notify_all();
    }

    void drain() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return jobs.empty() && !busy; });
    }

    // Runs `job` on the writer and resumes the caller on its own thread with the result.
    template <class T, class F>
    QCoro::Task<T> call(F job) {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        post([promise, job = std::move(job)]() mutable {
            promise->start();
            promise->addResult(job());
            promise->finish();
        });
        T result = co_await future;
        co_return result;
    }

    void run() {
        platform::useOwnSignalStack();
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;  // stopping, with everything done
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            job();
            lock.lock();
            busy = false;
            if (jobs.empty()) idle.notify_all();
        }
    }

    // Adds text to the batch; the first text of a batch queues the job that writes the whole batch, so a
    // burst of records costs one wake-up and one write.
    void queueText(const QByteArray& bytes) {
        {
            std::lock_guard lock(mutex);
            const bool first = batch.isEmpty();
            batch += bytes;
            if (!first) return;
            lastIsSync = false;
            jobs.push_back([this] {
                QByteArray text;
                {
                    std::lock_guard lock(mutex);
                    text.swap(batch);
                }
                append(text);
            });
        }
        wake.notify_all();
    }

    // Writer thread only.
    void append(const QByteArray& bytes) {
        if (!handle) return;
        if (handle->append(bytes)) return;
        // One more try on a fresh handle; a second failure turns the sink off and the text is lost.
        handle.reset();
        handle = opener(currentPath());
        if (handle && handle->append(bytes)) return;
        handle.reset();
        isOpen.store(false);
    }

    QString currentPath() const {
        std::lock_guard lock(pathMutex);
        return path.value_or(QString());
    }

    LogFileOpener opener;
    std::atomic<bool>& isOpen;
    std::unique_ptr<LogFileHandle> handle;

    mutable std::mutex pathMutex;
    std::optional<QString> path;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    QByteArray batch;         // text not yet taken by its write job
    bool lastIsSync = false;  // the last job queued is a sync
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};

LogSink::LogSink(state::Clock& clock, LogFileOpener opener)
    : clock_(clock),
      owner_(QThread::currentThread()),
      writer_(std::make_unique<Writer>(std::move(opener), open_)) {}

LogSink::~LogSink() {
    timer_.reset();
    if (unflushed_.exchange(false)) writer_->postSync();
    writer_.reset();  // runs what is queued, then stops the thread
}

QCoro::Task<bool> LogSink::open() {
    QString path;
    try {
        path = logFolder() + QLatin1Char('/') + logFileName();
    } catch (...) {
        // A profile that cannot name a file names no log file either.
        co_return false;
    }
    const bool opened = co_await openAt(std::move(path));
    co_return opened;
}

QCoro::Task<bool> LogSink::openAt(QString path) {
    Writer* w = writer_.get();
    auto job = [w, path]() -> bool {
        w->handle.reset();
        {
            std::lock_guard lock(w->pathMutex);
            w->path.reset();
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        QFileInfo file(path);
        if (file.exists() && file.size() > kRotateAbove) {
            const QString older = path + QStringLiteral(".1");
            if (QFileInfo::exists(older) && !QFile::remove(older)) return false;
            if (!QFile::rename(path, older)) return false;
        }
        w->handle = w->opener(path);
        if (!w->handle) return false;
        std::lock_guard lock(w->pathMutex);
        w->path = path;
        return true;
    };
    const bool opened = co_await w->call<bool>(std::move(job));
    open_.store(opened);
    co_return opened;
}

void LogSink::writeRecord(const logging::LogRecord& record) {
    if (static_cast<int>(record.level) < static_cast<int>(logging::Level::info) || !open_.load()) return;
    write(logging::formatRecord(record),
          static_cast<int>(record.level) >= static_cast<int>(logging::Level::warning));
}

void LogSink::write(const QString& text, bool flushNow) {
    if (!open_.load()) return;
    writer_->queueText(text.toUtf8());
    unflushed_.store(true);
    // The timer belongs to the owner's thread; a record logged on another thread is flushed at once.
    if (flushNow || QThread::currentThread() != owner_) {
        flush();
        return;
    }
    if (!timer_) timer_ = clock_.createTimer([this] { flush(); });
    if (!timer_->isActive()) timer_->start(std::chrono::seconds(1));
}

void LogSink::flush() {
    if (timer_ && QThread::currentThread() == owner_) timer_->stop();
    if (!unflushed_.exchange(false)) return;
    writer_->postSync();
}

QCoro::Task<QString> LogSink::readAll() {
    if (!path()) co_return QString();
    flush();
    auto job = [w = writer_.get()]() -> QString {
        const QString current = w->currentPath();
        QString text;
        for (const QString& file : {current + QStringLiteral(".1"), current}) {
            QFile f(file);
            if (!f.exists() || !f.open(QIODevice::ReadOnly)) continue;
            const QString part = QString::fromUtf8(f.readAll());  // malformed sequences become U+FFFD
            if (!part.isEmpty()) text += part;
        }
        return text;
    };
    QString text = co_await writer_->call<QString>(std::move(job));
    co_return text;
}

std::optional<QString> LogSink::path() const {
    std::lock_guard lock(writer_->pathMutex);
    return writer_->path;
}

bool LogSink::flushPending() const {
    return timer_ && timer_->isActive();
}

void LogSink::drain() {
    writer_->drain();
}

}  // namespace talemo::diagnostics
