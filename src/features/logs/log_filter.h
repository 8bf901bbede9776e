#pragma once

#include <QString>
#include <set>
#include <vector>

#include "features/logs/log_buffer.h"

namespace talemo::logs {

// What the logs view lets through.
struct LogFilter {
    LogLevel minLevel = LogLevel::finest;
    std::set<QString> mutedLoggers{};
    std::set<QString> mutedScopes{};
    QString query{};

    static const LogFilter& defaults();
    // A level below the minimum (unknown always passes), a muted logger or scope, or a trimmed query that
    // the line's searchable text does not hold (any case) rejects the line.
    bool allows(const LogLine& line) const;
    bool isActive() const;
    bool operator==(const LogFilter&) const = default;
};

// The entries the filter lets through, in order.
std::vector<LogEntry> visibleEntries(const std::vector<LogEntry>& entries, const LogFilter& filter);
// "<time> [<word>] <logger>: <message>" per entry, a detail on the following line(s), joined with "\n".
QString logLinesAsText(const std::vector<LogEntry>& entries);
// The label of a minimum-level choice: a translation key, or the level word "ERROR".
QString logLevelChoiceLabelKey(LogLevel level);
// The four choices of the level menu, in order.
const std::vector<LogLevel>& logLevelChoices();
// The lines of a set of entries.
std::vector<LogLine> linesOf(const std::vector<LogEntry>& entries);

}  // namespace talemo::logs
