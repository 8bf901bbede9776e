// Safes: a full-cost key derivation (and the longest pause of the event loop meanwhile), opening a 4 KB
// envelope, sealing a file as the upload stream does (its throughput and the plaintext it holds), a seek
// into a sealed 500 MB video played over loopback (the time to its first MiB, what is downloaded and held),
// and the bound of the opened files kept in memory.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "core/config/app_config.h"
#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_store.h"
#include "features/safes/sealed_file.h"
#include "memory_safe_keys.h"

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

// Runs the event loop until `done` holds or `most` passes.
template <typename Pred>
bool spinUntil(Pred done, std::chrono::milliseconds most = std::chrono::seconds(30)) {
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.hasExpired(most.count())) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

template <typename T>
std::optional<T> finish(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<bool>(false);
    auto collect = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o,
                      std::shared_ptr<bool> d) -> QCoro::Task<> {
        try {
            o->emplace(co_await std::move(t));
        } catch (...) {
        }
        *d = true;
    };
    auto running = collect(std::move(task), out, done);
    spinUntil([&] { return *done; });
    return *out;
}

class SignedIn : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        return {.user = accounts::AuthUser{QStringLiteral("me")}, .resolved = true};
    }
};

// A signed-in account whose keyring holds one open safe, "safe-1".
struct OpenSafe {
    OpenSafe() {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
            safeKeyStoreProvider.overrideWith(
                [this](state::Ref&) { return std::static_pointer_cast<SafeKeyStore>(keyStore); }),
            safeCryptoProvider.overrideWith([](state::Ref&) -> std::shared_ptr<SafeCrypto> {
                return std::make_shared<SodiumSafeCrypto>(1, 8192);
            }),
        });
        subscription = container->listen(safeKeyringProvider, [](const SafeKeys*, const SafeKeys&) {});
        spinUntil([&] { return container->read(safeKeyringProvider).loaded; });
        finish([](SafeKeyring* k) -> QCoro::Task<bool> {
            co_await k->adopt(QStringLiteral("safe-1"), QByteArray(32, '\x0a'));
            co_return true;
        }(&keyring()));
    }
    ~OpenSafe() {
        subscription.close();
        container->dispose();
    }
    SafeKeyring& keyring() { return container->read(safeKeyringProvider.notifier()); }
    std::shared_ptr<test::RecordingSafeKeyStore> keyStore = std::make_shared<test::RecordingSafeKeyStore>();
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription subscription;
};

// Seals `plainLength` bytes of a fixed pattern into `path` as a sealed file, streamed (never whole in
// memory).
bool sealToFile(const QString& path, qint64 plainLength, const SafeChunkCipher& cipher, const QByteArray& ad,
                const QByteArray& prefix) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    bool ok = true;
    SafeStreamSealer sealer(cipher, ad, prefix,
                            [&](QByteArray block) { ok = ok && out.write(block) == block.size(); });
    sealer.start();
    const QByteArray slice = fixedBytes(1 << 20);
    for (qint64 left = plainLength; left > 0 && ok; left -= slice.size())
        sealer.feed(QByteArrayView(slice).first(std::min<qint64>(left, slice.size())));
    sealer.finish();
    return ok && out.size() == safeSealedLength(plainLength);
}

// The storage server of the sealed file on loopback: answers a GET with its Range from the file on disk,
// paced by what the client takes, and counts the bytes it sent.
class RangeOrigin : public QObject {
public:
    explicit RangeOrigin(QString path) : path_(std::move(path)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/file.vsf").arg(server_.serverPort()); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    qint64 sent = 0;

private:
    void serve(QTcpSocket* socket) {
        auto head = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            head->append(socket->readAll());
            if (!head->contains("\r\n\r\n")) return;
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            auto file = std::make_shared<QFile>(path_);
            if (!file->open(QIODevice::ReadOnly)) {
                socket->abort();
                return;
            }
            const qint64 size = file->size();
            qint64 from = 0, to = size - 1;
            const auto m = QRegularExpression(QStringLiteral("range: *bytes=(\\d+)-(\\d*)"),
                                              QRegularExpression::CaseInsensitiveOption)
                               .match(QString::fromLatin1(*head));
            if (m.hasMatch()) {
                from = m.captured(1).toLongLong();
                if (!m.captured(2).isEmpty()) to = std::min(size - 1, m.captured(2).toLongLong());
            }
            socket->write(
                "HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\n"
                "Content-Range: bytes " +
                QByteArray::number(from) + '-' + QByteArray::number(to) + '/' + QByteArray::number(size) +
                "\r\nContent-Length: " + QByteArray::number(to - from + 1) + "\r\nConnection: close\r\n\r\n");
            file->seek(from);
            auto left = std::make_shared<qint64>(to - from + 1);
            auto pump = [this, socket, file, left] {
                while (*left > 0 && socket->bytesToWrite() < 256 * 1024) {
                    const QByteArray slice = file->read(std::min<qint64>(*left, 64 * 1024));
                    if (slice.isEmpty()) break;
                    socket->write(slice);
                    sent += slice.size();
                    *left -= slice.size();
                }
                if (*left == 0 && socket->bytesToWrite() == 0) socket->disconnectFromHost();
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            pump();
        });
    }
    QString path_;
    QTcpServer server_;
};

// A seek into a sealed 500 MB video: the player asks the loopback server for the rest of the file from a
// point and reads its first MiB (a key frame and the frames after it), then lets go. Each seek lands in
// another part of the file, so nothing is served from the blocks kept by an earlier one. Figures: the time
// to that MiB, the sealed bytes downloaded per seek and the most sealed blocks held at once.
void BM_Seek500MB(benchmark::State& state) {
    constexpr qint64 kPlain = 500LL * 1000 * 1000;
    constexpr qint64 kRead = 1 << 20;
    OpenSafe safe;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("video.vsf"));
    auto sealer = safe.keyring().ensureSealer();
    const QByteArray fileKey = sealer->random(32);
    {
        auto cipher = sealer->chunkCipher(fileKey);
        if (!sealToFile(path, kPlain, *cipher, safeFileAd(QStringLiteral("safe-1")), sealer->random(16))) {
            state.SkipWithError("the sealed file was not written");
            return;
        }
        cipher->dispose();
    }
    RangeOrigin origin(path);
    config::AppConfig::setCurrent(config::AppConfig::forBackend(origin.base()));
    SafeMediaStore store(
        {}, [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); },
        [](const QString& url) { return url; }, &safe.keyring());
    contracts::AttachmentPayload video;
    video.id = QStringLiteral("v1");
    video.url = origin.url();
    video.filename = QStringLiteral("file.vsf");
    video.type = QStringLiteral("application/octet-stream");
    video.size = safeSealedLength(kPlain);
    video.sealed = true;
    safe.keyring().enterFile(
        QStringLiteral("v1"), QStringLiteral("safe-1"),
        SafeNoteFile{QStringLiteral("v1"), fileKey, QStringLiteral("match.mp4"), "video/mp4", kPlain});
    const auto address = finish(store.videoUrlOf(video));
    if (!address || !*address) {
        state.SkipWithError("no loopback address");
        return;
    }
    QNetworkAccessManager player;
    player.setProxy(QNetworkProxy::NoProxy);
    qint64 seeks = 0, heldMost = 0;
    const qint64 sentBefore = origin.sent;
    const QByteArray expectedAt = fixedBytes(512);
    for (auto _ : state) {
        // Spread over the file, each in a part not read before (77 MB apart, not a multiple of the pattern).
        const qint64 at = (seeks * 77'000'123LL + 13'000'000) % (kPlain - kRead);
        ++seeks;
        QNetworkRequest request{QUrl(**address)};
        request.setRawHeader("range", "bytes=" + QByteArray::number(at) + '-');
        QElapsedTimer since;
        since.start();
        std::unique_ptr<QNetworkReply> reply(player.get(request));
        QByteArray got;
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
            got.append(reply->read(kRead - got.size()));
            heldMost = std::max(heldMost, store.videoBlockBytes());
        });
        if (!spinUntil([&] { return got.size() >= kRead || reply->isFinished(); })) {
            state.SkipWithError("the seek did not answer");
            break;
        }
        state.SetIterationTime(since.nsecsElapsed() / 1e9);
        reply->abort();
        const qint64 phase = at % 256;  // the pattern repeats every 256 bytes
        if (got.size() < kRead || got.left(64) != expectedAt.mid(phase, 64)) {
            state.SkipWithError("the seek read the wrong bytes");
            break;
        }
        heldMost = std::max(heldMost, store.videoBlockBytes());
    }
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    state.counters["sealed_MiB_per_seek"] = double(origin.sent - sentBefore) / seeks / (1 << 20);
    state.counters["blocks_held_MiB_most"] = double(heldMost) / (1 << 20);
    state.counters["file_MB"] = double(kPlain) / 1e6;
}
BENCHMARK(BM_Seek500MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The opened files kept in memory: 24 sealed files of 8 MiB opened one after another (three times the
// budget); the most plaintext kept at once, and the time to open one.
void BM_PlaintextCacheBound(benchmark::State& state) {
    constexpr qint64 kFile = 8LL << 20;
    constexpr int kFiles = 24;
    OpenSafe safe;
    auto sealer = safe.keyring().ensureSealer();
    QHash<QString, QByteArray> served;
    const QByteArray plain = fixedBytes(kFile);
    std::vector<contracts::AttachmentPayload> files;
    for (int i = 0; i < kFiles; ++i) {
        const QString id = QStringLiteral("f%1").arg(i);
        const QByteArray fileKey = sealer->random(32);
        auto cipher = sealer->chunkCipher(fileKey);
        contracts::AttachmentPayload a;
        a.id = id;
        a.url = QStringLiteral("http://127.0.0.1/") + id;
        a.sealed = true;
        served.insert(
            a.url, sealSafeBytes(plain, safeFileAd(QStringLiteral("safe-1")), *cipher, sealer->random(16)));
        cipher->dispose();
        safe.keyring().enterFile(id, QStringLiteral("safe-1"),
                                 SafeNoteFile{id, fileKey, QStringLiteral("photo.png"), "image/png", kFile});
        files.push_back(a);
    }
    SafeMediaStore store(
        {}, [&served](QString url) -> QCoro::Task<QByteArray> { co_return served.value(url); },
        [](const QString& url) { return url; }, &safe.keyring());
    qint64 keptMost = 0;
    int next = 0;
    for (auto _ : state) {
        const auto opened = finish(store.plainOf(files[std::size_t(next++ % kFiles)]));
        if (!opened || !*opened || (*opened)->size() != kFile) {
            state.SkipWithError("a file did not open");
            break;
        }
        keptMost = std::max(keptMost, store.keptBytes());
    }
    state.SetBytesProcessed(state.iterations() * kFile);
    state.counters["kept_MiB_most"] = double(keptMost) / (1 << 20);
    state.counters["budget_MiB"] = double(SafeMediaStore::kBudget) / (1 << 20);
}
BENCHMARK(BM_PlaintextCacheBound)->Unit(benchmark::kMillisecond)->Iterations(3 * 24)->UseRealTime();

}  // namespace
