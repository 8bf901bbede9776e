#include "features/logs/log_buffer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <array>
#include <deque>
#include <mutex>

#include "shared/util/ecma_regex.h"

namespace talemo::logs {

namespace {

struct LevelRow {
    LogLevel level;
    const char* name;
    const char* word;
};

constexpr std::array<LevelRow, 8> kLevelRows{{
    {LogLevel::finest, "FINEST", "DEBUG"},
    {LogLevel::finer, "FINER", "DEBUG"},
    {LogLevel::fine, "FINE", "DEBUG"},
    {LogLevel::config, "CONFIG", "DEBUG"},
    {LogLevel::info, "INFO", "INFO"},
    {LogLevel::warning, "WARNING", "WARN"},
    {LogLevel::severe, "SEVERE", "ERROR"},
    {LogLevel::shout, "SHOUT", "ERROR"},
}};

constexpr int kInfoValue = 800;

QString isoTime(const logging::LogRecord& record) {
    QString text = record.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (record.microsecond > 0) text += QStringLiteral("%1").arg(record.microsecond, 3, 10, QLatin1Char('0'));
    return text;
}

}  // namespace

QString logLevelName(LogLevel level) {
    for (const auto& row : kLevelRows) {
        if (row.level == level) return QString::fromLatin1(row.name);
    }
    return {};
}

LogLevel parseLogLevel(const QString& name) {
    for (const auto& row : kLevelRows) {
        if (name == QLatin1String(row.name)) return row.level;
    }
    return LogLevel::unknown;
}

QString logLevelWord(LogLevel level) {
    for (const auto& row : kLevelRows) {
        if (row.level == level) return QString::fromLatin1(row.word);
    }
    return QStringLiteral("?");
}

QString LogLine::clockTime() const {
    return logClockTime(time);
}

QString LogLine::searchable() const {
    return logger + QLatin1Char(' ') + message + QLatin1Char(' ') + detail.value_or(QString());
}

std::optional<QString> scopeOf(const QString& message) {
    // Without the u flag: the key is made of ASCII words, and a message may hold any UTF-16 text.
    static const std::optional<util::EcmaRegex> pattern = util::EcmaRegex::compile(
        u"^([a-zA-Z][a-zA-Z0-9]*)(?:\\.[a-zA-Z0-9]+)+", util::EcmaRegex::Options{.unicode = false});
    if (!pattern) return std::nullopt;
    const auto match = pattern->search(message);
    if (!match) return std::nullopt;
    return match->captured(1);
}

QString logClockTime(const QString& time) {
    const qsizetype t = time.indexOf(QLatin1Char('T'));
    if (t < 0) return time;
    if (time.size() < t + 9) return time;
    QString digits;
    qsizetype at = t + 9;
    if (at < time.size() && time.at(at) == QLatin1Char('.')) {
        ++at;
        while (at < time.size() && digits.size() < 3 && time.at(at) >= QLatin1Char('0') &&
               time.at(at) <= QLatin1Char('9')) {
            digits += time.at(at);
            ++at;
        }
    }
    while (digits.size() < 3) digits += QLatin1Char('0');
    return time.mid(t + 1, 8) + QLatin1Char('.') + digits;
}

std::vector<QString> scopesIn(const std::vector<LogLine>& lines) {
    std::vector<QString> out;
    for (const auto& line : lines) {
        if (line.scope && std::find(out.begin(), out.end(), *line.scope) == out.end())
            out.push_back(*line.scope);
    }
    return out;
}

std::vector<QString> loggersIn(const std::vector<LogLine>& lines) {
    std::vector<QString> out;
    for (const auto& line : lines) {
        if (!line.logger.isEmpty() && std::find(out.begin(), out.end(), line.logger) == out.end()) {
            out.push_back(line.logger);
        }
    }
    return out;
}

struct LogBuffer::Impl {
    mutable std::mutex mutex;
    bool installed = false;
    std::deque<LogEntry> entries;
    std::int64_t nextSeq = 0;
    bool notifyPending = false;
    std::uint64_t nextListener = 1;
    std::vector<std::pair<std::uint64_t, Listener>> listeners;
};

LogBuffer::LogBuffer() : impl_(new Impl) {}

LogBuffer& LogBuffer::instance() {
    static LogBuffer* buffer = new LogBuffer;  // never destroyed: records may arrive during static teardown
    return *buffer;
}

void LogBuffer::install() {
    LogBuffer& buffer = instance();
    {
        std::lock_guard lock(buffer.impl_->mutex);
        if (buffer.impl_->installed) return;
        buffer.impl_->installed = true;
    }
    logging::AppLogger::addListener([](const logging::LogRecord& record) { instance().addRecord(record); });
}

LogLine LogBuffer::lineOf(const logging::LogRecord& record) {
    QString detail;
    if (!record.error.isEmpty()) detail += QStringLiteral("error: ") + record.error;
    if (!record.stackTrace.isEmpty()) {
        if (!detail.isEmpty()) detail += QLatin1Char('\n');
        detail += record.stackTrace;
    }
    std::optional<QString> trimmedDetail;
    if (!record.error.isEmpty() || !record.stackTrace.isEmpty()) {
        qsizetype end = detail.size();
        while (end > 0 && detail.at(end - 1).isSpace()) --end;
        trimmedDetail = detail.left(end);
    }
    LogLine line;
    line.time = isoTime(record);
    line.level = parseLogLevel(QString::fromLatin1(logging::levelName(record.level)));
    line.logger = record.loggerName.isEmpty() ? QStringLiteral("talemo") : record.loggerName;
    line.scope = scopeOf(record.message);
    line.message = record.message;
    line.detail = std::move(trimmedDetail);
    return line;
}

void LogBuffer::addRecord(const logging::LogRecord& record) {
    if (static_cast<int>(record.level) < kInfoValue) return;
    add(lineOf(record));
}

void LogBuffer::add(LogLine line) {
    bool post = false;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->entries.push_back(LogEntry{impl_->nextSeq++, std::move(line)});
        while (impl_->entries.size() > kCapacity) impl_->entries.pop_front();
        if (!impl_->notifyPending) {
            impl_->notifyPending = true;
            post = true;
        }
    }
    if (!post) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        notifyListeners();
        return;
    }
    QMetaObject::invokeMethod(
        app, [this] { notifyListeners(); }, Qt::QueuedConnection);
}

void LogBuffer::notifyListeners() {
    std::vector<Listener> copy;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->notifyPending = false;
        copy.reserve(impl_->listeners.size());
        for (const auto& entry : impl_->listeners) copy.push_back(entry.second);
    }
    // A copy: a listener may add or remove listeners while it runs.
    for (const auto& listener : copy) listener();
}

std::vector<LogEntry> LogBuffer::entries() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->entries.begin(), impl_->entries.end()};
}

std::size_t LogBuffer::size() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->entries.size();
}

std::uint64_t LogBuffer::addListener(Listener listener) {
    std::lock_guard lock(impl_->mutex);
    const auto id = impl_->nextListener++;
    impl_->listeners.emplace_back(id, std::move(listener));
    return id;
}

void LogBuffer::removeListener(std::uint64_t id) {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->listeners, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace talemo::logs
