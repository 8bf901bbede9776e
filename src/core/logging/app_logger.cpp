#include "core/logging/app_logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace talemo::logging {
namespace {

struct Registry {
    std::mutex mutex;
    Level level = Level::info;
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, AppLogger::Listener>> listeners;
    bool initialised = false;
    std::function<void()> flush;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: logging works during static teardown
    return *r;
}

}  // namespace

const char* levelName(Level level) {
    switch (level) {
        case Level::fine:
            return "FINE";
        case Level::info:
            return "INFO";
        case Level::warning:
            return "WARNING";
        case Level::severe:
            return "SEVERE";
        case Level::shout:
            return "SHOUT";
    }
    return "CUSTOM";
}

void Logger::log(Level level, const QString& message, const QString& error, const QString& stack) const {
    if (static_cast<int>(level) < static_cast<int>(AppLogger::rootLevel())) return;
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    AppLogger::publish(LogRecord{level, message, name_, QDateTime::fromMSecsSinceEpoch(sinceEpoch / 1000),
                                 error, stack, static_cast<int>(sinceEpoch % 1000)});
}

const Logger& AppLogger::root() {
    static const Logger* logger = new Logger(QStringLiteral("talemo"));
    return *logger;
}

Level AppLogger::rootLevel() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.level;
}

void AppLogger::setRootLevel(Level level) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.level = level;
}

std::uint64_t AppLogger::addListener(Listener listener) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto id = r.nextId++;
    r.listeners.emplace_back(id, std::move(listener));
    return id;
}

void AppLogger::removeListener(std::uint64_t id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.listeners, [id](const auto& entry) { return entry.first == id; });
}

void AppLogger::publish(const LogRecord& record) {
    std::vector<Listener> copy;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        copy.reserve(r.listeners.size());
        for (const auto& entry : r.listeners) copy.push_back(entry.second);
    }
    // Walk a copy: a listener may add or remove listeners while it runs.
    for (const auto& listener : copy) listener(record);
}

namespace {

// Control characters, the line and paragraph separators, and the bidirectional controls (which reorder how
// the rest of a line is shown).
bool needsEscape(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString escapeLogText(const QString& text) {
    const auto first =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return needsEscape(c.unicode()); });
    if (first == text.cend()) return text;
    QString out;
    out.reserve(text.size() + 16);
    out.append(QStringView(text.cbegin(), first));
    static constexpr char kHex[] = "0123456789abcdef";
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (!needsEscape(c)) {
            out += *it;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c >= 0x2000) {
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4) out += QLatin1Char(kHex[(c >> shift) & 0xf]);
        } else {
            out += QLatin1String("\\x");
            out += QLatin1Char(kHex[c >> 4]);
            out += QLatin1Char(kHex[c & 0xf]);
        }
    }
    return out;
}

QString formatRecord(const LogRecord& record) {
    QString line = record.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (record.microsecond > 0) line += QStringLiteral("%1").arg(record.microsecond, 3, 10, QLatin1Char('0'));
    line += QStringLiteral(" [") + QLatin1String(levelName(record.level)) + QStringLiteral("] ") +
            record.loggerName + QStringLiteral(": ") + escapeLogText(record.message) + QLatin1Char('\n');
    if (!record.error.isEmpty())
        line += QStringLiteral("    error: ") + escapeLogText(record.error) + QLatin1Char('\n');
    if (!record.stackTrace.isEmpty()) {
        // A stack trace keeps its lines, each indented under the record.
        QString trace = record.stackTrace;
        while (trace.endsWith(QLatin1Char('\n'))) trace.chop(1);
        for (const QString& frame : trace.split(QLatin1Char('\n')))
            line += QStringLiteral("    ") + escapeLogText(frame) + QLatin1Char('\n');
    }
    return line;
}

void AppLogger::init() {
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (r.initialised) return;
        r.initialised = true;
        r.level = Level::info;
    }
    addListener([](const LogRecord& record) {
        const QByteArray text = formatRecord(record).toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    });
}

void AppLogger::flush() {
    std::function<void()> handler;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        handler = r.flush;
    }
    if (handler) handler();
}

void AppLogger::setFlushHandler(std::function<void()> handler) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.flush = std::move(handler);
}

void AppLogger::output(const QString& text) {
    const auto lines = QStringView(text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A text that ends with a line feed has no line after it.
        if (i == lines.size() - 1 && lines[i].isEmpty() && i > 0) break;
        root().info(lines[i].toString());
    }
}

}  // namespace talemo::logging
