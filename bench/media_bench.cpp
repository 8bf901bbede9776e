// Media cache look-up and insert at 10,000 entries, and metadata stripping throughput on a 20 MB JPEG and a
// 100 MB MP4 (files generated in a temporary folder). The stripping benchmarks run the whole upload path:
// uploadBodyOf, then reading the body's stream to its end; "bytes_per_second" is the file's size.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <random>

#include "core/media/media_cache_store.h"
#include "core/media/upload_body.h"

using namespace talemo::media;

namespace {

constexpr int kEntries = 10000;

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

QByteArray be16(int v) {
    QByteArray b(2, '\0');
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}
QByteArray be32(quint32 v) {
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}
QByteArray box(const QByteArray& type, const QByteArray& payload) {
    return be32(quint32(payload.size() + 8)) + type + payload;
}

// A cache folder with 10,000 entries of 1 KiB.
QString filledCache() {
    static const QString folder = [] {
        const QString path = scratch().path() + "/cache";
        MediaCacheStore store([path] { return path; }, qint64(1) << 40);
        const QByteArray bytes(1024, 'x');
        for (int i = 0; i < kEntries; ++i) store.put("/api/media/attachments/" + QString::number(i), bytes);
        return path;
    }();
    return folder;
}

void BM_CacheLookup(benchmark::State& state) {
    const QString folder = filledCache();
    MediaCacheStore store([folder] { return folder; }, qint64(1) << 40);
    store.totalBytes();  // the first scan is not part of a look-up
    std::minstd_rand random(7);
    for (auto _ : state) {
        auto bytes = store.get("/api/media/attachments/" + QString::number(random() % kEntries));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheLookup);

// Inserts within the budget (no eviction pass), then at the budget (each insert evicts the oldest entry:
// the pass lists and stats the whole folder).
void BM_CacheInsert(benchmark::State& state) {
    const bool atBudget = state.range(0) != 0;
    const QString folder = filledCache();
    MediaCacheStore store([folder] { return folder; }, qint64(1) << 40);
    const qint64 total = store.totalBytes();
    if (atBudget) store.setMaxBytes(total);
    const QByteArray bytes(1024, 'y');
    static int n = 0;  // every insert is a new key, across runs
    for (auto _ : state) store.put("/bench/insert/" + QString::number(n++), bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheInsert)->Arg(0)->Arg(1)->ArgNames({"atBudget"});

QString jpegFile() {
    static const QString path = [] {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray small;
        QBuffer buffer(&small);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        const qsizetype sos = small.indexOf("\xFF\xDA");
        const int sosLength = (quint8(small[sos + 2]) << 8) | quint8(small[sos + 3]);
        // The headers of a real file with Exif and a comment, then 20 MB of stuffed scan data.
        QByteArray file = small.left(2);
        file += QByteArray("\xFF\xE1", 2) + be16(8 + 2) + QByteArray("Exif\0\0GP", 8);
        file += QByteArray("\xFF\xFE", 2) + be16(2 + 7) + "comment";
        file += small.mid(2, sos + 2 + sosLength - 2);
        std::minstd_rand random(3);
        QByteArray scan(20 << 20, '\0');
        for (qsizetype i = 0; i < scan.size(); ++i) {
            scan[i] = char(random() & 0xFF);
            if (quint8(scan[i]) == 0xFF && i + 1 < scan.size()) scan[++i] = '\0';
        }
        file += scan + "\xFF\xD9";
        const QString out = scratch().path() + "/big.jpg";
        QFile f(out);
        f.open(QIODevice::WriteOnly);
        f.write(file);
        return out;
    }();
    return path;
}

QString mp4File() {
    static const QString path = [] {
        const QString out = scratch().path() + "/big.mp4";
        QFile f(out);
        f.open(QIODevice::WriteOnly);
        const QByteArray times = QByteArray(4, '\0') + be32(1) + be32(2) + QByteArray(12, '\7');
        const QByteArray moov = box(
            "moov", box("mvhd", times) + box("trak", box("tkhd", times) + box("udta", QByteArray(64, 'u'))) +
                        box("udta", QByteArray(256, 'g')));
        f.write(box("ftyp", "isom0000isom") + moov);
        const qint64 media = qint64(100) << 20;
        f.write(be32(quint32(media + 8)) + "mdat");
        const QByteArray block(1 << 20, '\x5a');
        for (qint64 written = 0; written < media; written += block.size()) f.write(block);
        return out;
    }();
    return path;
}

void strip(benchmark::State& state, const QString& path) {
    const qint64 size = QFile(path).size();
    QByteArray chunk(64 * 1024, '\0');
    for (auto _ : state) {
        const UploadBody body = uploadBodyOf(path);
        auto stream = body.open();
        qint64 total = 0;
        while (true) {
            const qint64 got = stream->read(chunk.data(), chunk.size());
            if (got <= 0) break;
            total += got;
        }
        if (!body.changed || total != body.length) state.SkipWithError("the file was not stripped");
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_StripJpeg20MB(benchmark::State& state) {
    strip(state, jpegFile());
}
BENCHMARK(BM_StripJpeg20MB)->Unit(benchmark::kMillisecond);

void BM_StripMp4_100MB(benchmark::State& state) {
    strip(state, mp4File());
}
BENCHMARK(BM_StripMp4_100MB)->Unit(benchmark::kMillisecond);

}  // namespace
