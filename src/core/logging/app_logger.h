#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace talemo::logging {

enum class Level : int { fine = 500, info = 800, warning = 900, severe = 1000, shout = 1200 };

// The name of a level; "CUSTOM" for a value that has none.

const char* levelName(Level level);

// One log record as published on the root stream.
struct LogRecord {
    Level level = Level::info;
    QString message;
    QString loggerName;
    QDateTime time;  // local time of creation
    QString error;   // empty when the record carries no error
    QString stackTrace;
    int microsecond = 0;  // microseconds past `time`'s millisecond, 0..999
};

// The record as it appears in the log file: "2026-01-02T03:04:05.678[901] [LEVEL] name: message\n", then
// "    error: <error>\n" when it has an error and each line of its stack trace indented by four blanks. The
// microseconds are written only when they are not zero. The message, the error and each stack trace line
// pass through escapeLogText, so a record is always its own lines, and only its first line starts at the
// line's beginning: text from outside cannot write a record of its own or a terminal control sequence.
QString formatRecord(const LogRecord& record);

// The text with its line breaks and control characters written out: "\n", "\r" and "\t", any other C0 or C1
// control character or DEL as "\xHH", the Unicode line and paragraph separators as "\u2028" and "\u2029".
// Everything else, the backslash included, stays as it is.
QString escapeLogText(const QString& text);

// The name of the log file's own logger. Only the file sink logs under it (its "File log sink ready" record
// starts each launch in the file), and a logger's name is the program's, never outside text: the support
// bundle finds the launches by it.
inline constexpr char kLogFileLoggerName[] = "logfile";

// A named logger. Levels are not set per logger: the root level decides for every logger.
class Logger {
public:
    explicit Logger(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }

    void log(Level level, const QString& message, const QString& error = {}, const QString& stack = {}) const;
    void fine(const QString& message) const { log(Level::fine, message); }
    void info(const QString& message) const { log(Level::info, message); }
    void warning(const QString& message, const QString& error = {}) const {
        log(Level::warning, message, error);
    }
    void severe(const QString& message, const QString& error = {}, const QString& stack = {}) const {
        log(Level::severe, message, error, stack);
    }

private:
    QString name_;
};

// Process-wide logging facade. Records at or above the root level are handed to every listener of the root
// stream in the order they are logged. Listeners run on the thread that logs (the UI thread).
class AppLogger {
public:
    using Listener = std::function<void(const LogRecord&)>;

    // The application logger, named "talemo".
    static const Logger& root();

    static Level rootLevel();
    static void setRootLevel(Level level);

    // Adds a listener of the root stream; returns an id for removeListener.
    static std::uint64_t addListener(Listener listener);
    static void removeListener(std::uint64_t id);

    // Publishes a record; used by Logger.
    static void publish(const LogRecord& record);

    // The first call sets the root level to INFO and prints every record of the root stream on the
    // developer console (standard error); later calls do nothing.
    static void init();

    // Flushes the log file now, when a file sink installed its flush (the shell calls it before it quits).
    static void flush();
    static void setFlushHandler(std::function<void()> handler);

    // Output of another library's line-based logger: each line of `text` becomes one INFO record of the
    // application logger, in order.
    static void output(const QString& text);
};

}  // namespace talemo::logging
