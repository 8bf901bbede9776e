#include "features/logs/log_filter.h"

namespace talemo::logs {

const LogFilter& LogFilter::defaults() {
    static const LogFilter value;
    return value;
}

bool LogFilter::allows(const LogLine& line) const {
    if (line.level != LogLevel::unknown && static_cast<int>(line.level) < static_cast<int>(minLevel))
        return false;
    if (mutedLoggers.contains(line.logger)) return false;
    if (line.scope && mutedScopes.contains(*line.scope)) return false;
    const QString needle = query.trimmed().toLower();
    if (!needle.isEmpty() && !line.searchable().toLower().contains(needle)) return false;
    return true;
}

bool LogFilter::isActive() const {
    return minLevel != LogLevel::finest || !mutedLoggers.empty() || !mutedScopes.empty() ||
           !query.trimmed().isEmpty();
}

std::vector<LogEntry> visibleEntries(const std::vector<LogEntry>& entries, const LogFilter& filter) {
    std::vector<LogEntry> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        if (filter.allows(entry.line)) out.push_back(entry);
    }
    return out;
}

QString logLinesAsText(const std::vector<LogEntry>& entries) {
    QString out;
    bool first = true;
    for (const auto& entry : entries) {
        if (!first) out += QLatin1Char('\n');
        first = false;
        const LogLine& line = entry.line;
        out += line.time + QStringLiteral(" [") + logLevelWord(line.level) + QStringLiteral("] ") +
               line.logger + QStringLiteral(": ") + line.message;
        if (line.detail) out += QLatin1Char('\n') + *line.detail;
    }
    return out;
}

QString logLevelChoiceLabelKey(LogLevel level) {
    switch (level) {
        case LogLevel::info:
            return QStringLiteral("logs.level.infoUp");
        case LogLevel::warning:
            return QStringLiteral("logs.level.warnUp");
        case LogLevel::severe:
        case LogLevel::shout:
            return QStringLiteral("ERROR");
        default:
            return QStringLiteral("logs.level.all");
    }
}

const std::vector<LogLevel>& logLevelChoices() {
    static const std::vector<LogLevel> choices{LogLevel::finest, LogLevel::info, LogLevel::warning,
                                               LogLevel::severe};
    return choices;
}

std::vector<LogLine> linesOf(const std::vector<LogEntry>& entries) {
    std::vector<LogLine> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(entry.line);
    return out;
}

}  // namespace talemo::logs
