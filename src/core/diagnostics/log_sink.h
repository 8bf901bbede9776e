#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "core/logging/app_logger.h"

class QThread;

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::diagnostics {

// The log file's name in the logs folder: "talemo.log", or "talemo-<profile>.log" for the profile named by
// TALEMO_PROFILE. Only a profile that passed AppPaths' check names a file; throws ProfileNameError otherwise.
QString logFileName();
// The application folder + "/logs".
QString logFolder();

// An open log file, used only on the sink's writer thread.
class LogFileHandle {
public:
    virtual ~LogFileHandle() = default;
    // Appends all of `bytes`; false on any error.
    virtual bool append(const QByteArray& bytes) = 0;
    // Pushes what was written to the disk; errors are ignored.
    virtual void sync() = 0;
};
// Opens `path` for appending (creating it); none on failure. Runs on the writer thread.
using LogFileOpener = std::function<std::unique_ptr<LogFileHandle>(const QString& path)>;
// The opener of real files (O_APPEND; sync is fdatasync).
LogFileOpener systemLogFileOpener();

// The log file writer. Records are formatted on the thread that logs and appended, in order, by a writer
// thread of the sink's own, so the UI thread never waits for the disk. WARNING and above are pushed to the
// disk at once; other records within a second (one pending timer on the sink's clock, never restarted by
// later writes). A failed append closes the file, reopens it and tries once more; a second failure turns
// the sink off until the next successful open.
class LogSink {
public:
    static constexpr qint64 kRotateAbove = 2 * 1024 * 1024;

    explicit LogSink(state::Clock& clock, LogFileOpener opener = systemLogFileOpener());
    ~LogSink();  // waits for the writer's queued work
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    // Creates the logs folder, rotates a file above 2 MiB to "<path>.1" (replacing an older copy), and opens
    // the file for appending. False, with no file remembered, on any failure.
    QCoro::Task<bool> open();
    // The same with a path chosen by the caller (tests); `path`'s folder is created.
    QCoro::Task<bool> openAt(QString path);

    // The record listener: records below INFO are skipped, WARNING and above are flushed at once.
    void writeRecord(const logging::LogRecord& record);
    // Appends `text`; flushes now or within a second.
    void write(const QString& text, bool flushNow);
    // Pushes written text to the disk now (queued on the writer) and cancels the pending timer.
    void flush();
    // Flushes, then the older copy's text followed by the current file's text (UTF-8, malformed sequences
    // replaced); empty when the sink never opened. A file that cannot be read is skipped.
    QCoro::Task<QString> readAll();

    // True while the file is open (false before an open, after a failed one and once the sink turned off).
    bool isOpen() const { return open_.load(); }
    // The file's path; none before a successful open.
    std::optional<QString> path() const;
    // True while a flush timer is pending.
    bool flushPending() const;
    // Blocks until the writer has done everything queued so far (tests, shutdown).
    void drain();

private:
    struct Writer;
    state::Clock& clock_;
    std::atomic<bool> open_{false};
    std::atomic<bool> unflushed_{false};  // text was queued since the last flush
    QThread* owner_;                      // the thread of the flush timer
    std::unique_ptr<Writer> writer_;
    std::unique_ptr<state::ClockTimer> timer_;
};

}  // namespace talemo::diagnostics
