#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/logging/app_logger.h"

namespace talemo::logs {

// Levels of a buffered line, in the order the viewer's level filter compares.
enum class LogLevel { finest, finer, fine, config, info, warning, severe, shout, unknown };

// The logger level name of a level ("FINEST" … "SHOUT"); empty for unknown.
QString logLevelName(LogLevel level);
// The first level whose name equals `name` exactly; unknown when none does.
LogLevel parseLogLevel(const QString& name);
// The word shown and copied for a level: DEBUG, INFO, WARN, ERROR or "?".
QString logLevelWord(LogLevel level);

// One accepted record, turned into what the viewer shows.
struct LogLine {
    QString time;  // ISO-8601 local time with its fraction, no zone
    LogLevel level = LogLevel::info;
    QString logger;                // never empty ("talemo" for the root logger)
    std::optional<QString> scope;  // the leading word of a dotted key at the start of the message
    QString message;
    std::optional<QString> detail;  // error and stack trace text

    QString clockTime() const;
    // Logger, message and detail, each separated by one blank: what the search looks in.
    QString searchable() const;
    bool operator==(const LogLine&) const = default;
};

struct LogEntry {
    std::int64_t seq = 0;
    LogLine line;
    bool operator==(const LogEntry&) const = default;
};

// The scope of a message: the first part of a key of two or more dotted ASCII words at its start.
std::optional<QString> scopeOf(const QString& message);
// "HH:mm:ss.mmm" of an ISO-8601 time; the text unchanged when it holds no full clock time.
QString logClockTime(const QString& time);
// Every present scope / non-empty logger, once, in order of first appearance.
std::vector<QString> scopesIn(const std::vector<LogLine>& lines);
std::vector<QString> loggersIn(const std::vector<LogLine>& lines);

// The last 4000 accepted log records of the process, for the logs view and log bundles. Records may be
// logged on any thread: they are appended under a lock, and the listeners are told on the UI thread, once per
// event-loop turn however many lines arrived (synchronously when no application object exists).
class LogBuffer {
public:
    static constexpr std::size_t kCapacity = 4000;
    using Listener = std::function<void()>;

    static LogBuffer& instance();
    // Subscribes the buffer to the root stream; later calls do nothing.
    static void install();

    // Stores a record of INFO (800) or above; lower records are dropped without a notice.
    void addRecord(const logging::LogRecord& record);
    void add(LogLine line);
    // A copy of the kept entries, oldest first.
    std::vector<LogEntry> entries() const;
    // The number of kept entries.
    std::size_t size() const;

    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t id);

    // The line a record becomes (no buffer involved).
    static LogLine lineOf(const logging::LogRecord& record);

private:
    LogBuffer();
    struct Impl;
    Impl* impl_;  // never destroyed: records may arrive during static teardown
    void notifyListeners();
};

}  // namespace talemo::logs
