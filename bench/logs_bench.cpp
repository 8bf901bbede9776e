// The logs' costs: a record added to the buffer, one view rebuild over a full buffer (copy and filter),
// scrubbing and zipping a 2 MiB log, scrubbing a hostile line, and the streamed SHA-512 of a 200 MB
// installer.
#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "features/logs/log_buffer.h"
#include "features/logs/log_bundle.h"
#include "features/logs/log_filter.h"
#include "features/logs/log_scrubber.h"

namespace {

using namespace talemo::logs;

LogLine sampleLine(int i) {
    LogLine line;
    line.time = QStringLiteral("2027-01-01T05:12:33.045123");
    line.level = i % 7 == 0 ? LogLevel::warning : LogLevel::info;
    line.logger = i % 3 == 0 ? QStringLiteral("voice") : QStringLiteral("talemo");
    line.message = QStringLiteral("gateway.ready sessionId=4f2a shards=1 latencyMs=%1").arg(i % 90);
    line.scope = scopeOf(line.message);
    return line;
}

void fillBuffer() {
    static bool filled = false;
    if (filled) return;
    filled = true;
    for (int i = 0; i < 4000; ++i) LogBuffer::instance().add(sampleLine(i));
}

void BM_AddRecord(benchmark::State& state) {
    talemo::logging::LogRecord record{talemo::logging::Level::info,
                                      QStringLiteral("gateway.ready sessionId=4f2a shards=1 latencyMs=38"),
                                      QStringLiteral("talemo"),
                                      QDateTime::currentDateTime(),
                                      {},
                                      {},
                                      417};
    for (auto _ : state) LogBuffer::instance().addRecord(record);
}
BENCHMARK(BM_AddRecord);

void BM_Rebuild4000(benchmark::State& state) {
    fillBuffer();
    LogFilter filter;
    filter.query = QStringLiteral("latencyms=4");
    filter.mutedLoggers = {QStringLiteral("voice")};
    for (auto _ : state) {
        const auto all = LogBuffer::instance().entries();
        benchmark::DoNotOptimize(visibleEntries(all, filter));
        benchmark::DoNotOptimize(loggersIn(linesOf(all)));
    }
}
BENCHMARK(BM_Rebuild4000)->Unit(benchmark::kMillisecond);

// Every line holds a token, an e-mail and path, a home folder and an address: the worst case.
QString twoMebibytes() {
    QString text;
    int i = 0;
    while (text.size() < 2 * 1024 * 1024) {
        text += QStringLiteral(
                    "2027-01-01T05:12:33.045 [INFO] talemo: gateway.connect url=http://127.0.0.1:8838/"
                    "socket.io/?token=abc%1 user=anna@demo.talemo.test Bearer eyJhbGciOi.eyJzdWIiOi.sig%1 "
                    "path=/home/anna/.local peer=10.0.0.%2\n")
                    .arg(i)
                    .arg(i % 250);
        ++i;
    }
    return text;
}

// An ordinary log: one line in eight carries something to remove.
QString typicalTwoMebibytes() {
    QString text;
    int i = 0;
    while (text.size() < 2 * 1024 * 1024) {
        if (i % 8 == 0) {
            text += QStringLiteral(
                        "2027-01-01T05:12:33.045 [INFO] talemo: gateway.connect url=http://127.0.0.1:8838/"
                        "socket.io/?token=abc%1 user=anna@demo.talemo.test peer=10.0.0.%2\n")
                        .arg(i)
                        .arg(i % 250);
        } else {
            text += QStringLiteral(
                        "2027-01-01T05:12:33.045 [INFO] talemo: voice.stats rttMs=%1 jitterMs=3 "
                        "packetsLost=0 bitrate=32000 codec=opus\n")
                        .arg(i % 90);
        }
        ++i;
    }
    return text;
}

void BM_Scrub2MiB(benchmark::State& state) {
    const QString text = twoMebibytes();
    for (auto _ : state) benchmark::DoNotOptimize(scrubLog(text));
}
BENCHMARK(BM_Scrub2MiB)->Unit(benchmark::kMillisecond);

void BM_Scrub2MiBTypical(benchmark::State& state) {
    const QString text = typicalTwoMebibytes();
    for (auto _ : state) benchmark::DoNotOptimize(scrubLog(text));
}
BENCHMARK(BM_Scrub2MiBTypical)->Unit(benchmark::kMillisecond);

// A hostile line: 160 KiB of local-part characters before an at sign with no domain, which a rule that
// starts over at every character reads again and again.
void BM_ScrubHostileMailLine(benchmark::State& state) {
    QString line;
    while (line.size() < 160 * 1024) line += QStringLiteral("a.");
    line += QStringLiteral("@ end");
    for (auto _ : state) benchmark::DoNotOptimize(scrubLog(line));
}
BENCHMARK(BM_ScrubHostileMailLine)->Unit(benchmark::kMillisecond);

void BM_Zip2MiB(benchmark::State& state) {
    LogBundle bundle;
    bundle.app = scrubLog(twoMebibytes());
    bundle.summary = QStringLiteral("Приложение: talemo 0.1.0 (linux)");
    for (auto _ : state) benchmark::DoNotOptimize(zipLogBundle(bundle, true, true));
}
BENCHMARK(BM_Zip2MiB)->Unit(benchmark::kMillisecond);

void BM_Sha512Of200MB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("installer.run"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 200; ++i) file.write(chunk);
    }
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        QCryptographicHash hash(QCryptographicHash::Sha512);
        hash.addData(&file);  // streamed in blocks, never the whole file in memory
        benchmark::DoNotOptimize(hash.result());
    }
}
BENCHMARK(BM_Sha512Of200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
