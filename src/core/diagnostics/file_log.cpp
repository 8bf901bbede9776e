#include "core/diagnostics/file_log.h"

#include <cstdlib>

#include "core/diagnostics/log_sink.h"
#include "core/logging/app_logger.h"
#include "core/state/clock.h"

namespace talemo::diagnostics {
namespace {

struct FileLogState {
    bool initialised = false;
    bool subscribed = false;
};

FileLogState& fileLogState() {
    static FileLogState state;
    return state;
}

}  // namespace

LogSink& FileLog::sink() {
    // Never destroyed: records may be logged during static teardown. What is queued at exit is written and
    // pushed to the disk by the exit handler.
    static LogSink* sink = [] {
        auto* made = new LogSink(state::systemClock());
        std::atexit([] { FileLog::sink().drain(); });
        return made;
    }();
    return *sink;
}

QCoro::Task<bool> FileLog::initFileSink() {
    auto& state = fileLogState();
    if (state.initialised) co_return sink().isOpen();
    state.initialised = true;
    const bool opened = co_await sink().open();
    const auto& log = logging::AppLogger::root();
    if (!opened) {
        fileLogState().initialised = false;
        log.warning(QStringLiteral("Failed to init file log sink"));
        co_return false;
    }
    if (!fileLogState().subscribed) {
        fileLogState().subscribed = true;
        logging::AppLogger::addListener([](const logging::LogRecord& record) { sink().writeRecord(record); });
        logging::AppLogger::setFlushHandler([] { sink().flush(); });
    }
    static const logging::Logger own(QString::fromLatin1(logging::kLogFileLoggerName));
    own.info(QStringLiteral("File log sink ready: ") + sink().path().value_or(QString()));
    co_return true;
}

void FileLog::flush() {
    sink().flush();
}

std::optional<QString> FileLog::logFilePath() {
    return sink().path();
}

QCoro::Task<QString> FileLog::readFileText() {
    QString text = co_await sink().readAll();
    co_return text;
}

}  // namespace talemo::diagnostics
