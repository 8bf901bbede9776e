// The cost of a log record on the thread that logs: formatting the line, and the whole call with the log
// file on (the record is handed to the sink's writer thread; the disk write happens there).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>

#include "core/diagnostics/log_sink.h"
#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "manual_clock.h"

namespace {

using talemo::logging::AppLogger;
using talemo::logging::Level;
using talemo::logging::LogRecord;

void BM_FormatRecord(benchmark::State& state) {
    const LogRecord record{Level::info,
                           QStringLiteral("gateway.ready sessionId=4f2a shards=1 latencyMs=38"),
                           QStringLiteral("talemo"),
                           QDateTime::currentDateTime(),
                           {},
                           {},
                           417};
    for (auto _ : state) benchmark::DoNotOptimize(talemo::logging::formatRecord(record));
}
BENCHMARK(BM_FormatRecord);

bool openSink(talemo::diagnostics::LogSink& sink, const QString& path) {
    bool opened = false;
    bool done = false;
    auto task = [&]() -> QCoro::Task<void> {
        opened = co_await sink.openAt(path);
        done = true;
    }();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return opened;
}

// One record through the root stream into the file sink; Arg: 0 INFO (flushed within a second), 1 WARNING
// (flushed at once, on the writer thread). The sink's one-second flush runs on a manual clock moved a
// second every 256 records, outside the timing: without it no INFO record would ever be flushed here (the
// benchmark runs no event loop), and the queue would grow as it never does in the client.
void BM_LogToFile(benchmark::State& state) {
    QTemporaryDir dir;
    talemo::test::ManualClock clock;
    talemo::diagnostics::LogSink sink(clock);
    if (!openSink(sink, dir.filePath(QStringLiteral("logs/talemo.log")))) {
        state.SkipWithError("the log file did not open");
        return;
    }
    const auto id = AppLogger::addListener([&sink](const LogRecord& r) { sink.writeRecord(r); });
    const Level level = state.range(0) == 0 ? Level::info : Level::warning;
    const QString message = QStringLiteral("gateway.ready sessionId=4f2a shards=1 latencyMs=38");
    int sinceFlush = 0;
    for (auto _ : state) {
        AppLogger::root().log(level, message);
        if (++sinceFlush == 256) {
            state.PauseTiming();
            clock.advance(std::chrono::seconds(1));
            sinceFlush = 0;
            state.ResumeTiming();
        }
    }
    AppLogger::removeListener(id);
    sink.drain();
}
BENCHMARK(BM_LogToFile)->Arg(0)->Arg(1);

}  // namespace
