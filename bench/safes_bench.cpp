// Safes: a full-cost key derivation (and the longest pause of the event loop meanwhile), opening a 4 KB
// envelope, and sealing a file as the upload stream does (its throughput and the plaintext it holds).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>

#include "features/safes/safe_crypto.h"
#include "features/safes/sealed_file.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

QByteArray fixedBytes(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) out[i] = static_cast<char>(i * 31 + 7);
    return out;
}

// Argon2id at the cost of new safes, on its worker; the UI loop's longest gap between 1 ms ticks.
void BM_FullCostDerivation(benchmark::State& state) {
    const QByteArray salt = fixedBytes(16);
    double longestGapMs = 0;
    for (auto _ : state) {
        bool done = false;
        QEventLoop loop;
        auto task = [](QByteArray s, bool* finished, QEventLoop* l) -> QCoro::Task<> {
            auto deriving = runSafeKdf(kSafeKdfMem, kSafeKdfOps, QStringLiteral("demo-demo"), s);
            co_await std::move(deriving);
            *finished = true;
            l->quit();
        };
        QElapsedTimer since;
        since.start();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, since.nsecsElapsed() / 1e6);
            since.restart();
        });
        tick.start(1);
        auto running = task(salt, &done, &loop);
        if (!done) loop.exec();
        tick.stop();
    }
    state.counters["longest_loop_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_FullCostDerivation)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_OpenEnvelope4KB(benchmark::State& state) {
    SodiumSafeSealer sealer;
    const QByteArray key = sealer.random(32);
    const QString ad = safeMessageAd(QStringLiteral("25955942400099"));
    // A text of 3,030 characters seals into an envelope of about 4 KB.
    const QString text = QString::fromLatin1(fixedBytes(3030).toBase64().left(3030));
    const QString envelope = sealer.seal(key, text, ad);
    for (auto _ : state) {
        auto opened = sealer.open(key, envelope, ad);
        benchmark::DoNotOptimize(opened);
    }
    state.counters["envelope_chars"] = double(envelope.size());
}
BENCHMARK(BM_OpenEnvelope4KB)->Unit(benchmark::kMicrosecond);

// 64 MiB sealed through the upload stream, read 64 KiB at a time as the upload reads it.
void BM_SealStream(benchmark::State& state) {
    SodiumSafeSealer sealer;
    const QByteArray plain = fixedBytes(64LL * 1024 * 1024);
    const QByteArray key = sealer.random(32);
    const QByteArray ad = safeFileAd(QStringLiteral("25955942400099"));
    const QByteArray prefix = sealer.random(16);
    QByteArray buffer(65536, Qt::Uninitialized);
    for (auto _ : state) {
        auto source = std::make_unique<QBuffer>();
        source->setData(plain);
        source->open(QIODevice::ReadOnly);
        SealingDevice device(std::move(source), sealer.chunkCipher(key), ad, prefix, plain.size());
        device.open(QIODevice::ReadOnly);
        qint64 total = 0;
        for (;;) {
            const qint64 n = device.read(buffer.data(), buffer.size());
            if (n <= 0) break;
            total += n;
        }
        if (total != safeSealedLength(plain.size())) state.SkipWithError("short sealed stream");
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_SealStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
