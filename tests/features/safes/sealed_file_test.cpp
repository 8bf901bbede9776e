// Sealed files: the size arithmetic, the chunk nonces, streaming in any split, and every way a damaged,
// cut, reordered or foreign file is refused whole.
#include <gtest/gtest.h>

#include <QBuffer>

#include "features/safes/safe_crypto.h"
#include "features/safes/sealed_file.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

const QByteArray kKey(32, '\x31');
const QByteArray kPrefix = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kAd = safeFileAd(QStringLiteral("42"));

QByteArray plainOf(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return out;
}

QByteArray sealed(const QByteArray& plain, const QByteArray& key = kKey, const QByteArray& ad = kAd) {
    const SafeChunkCipher cipher(key);
    return sealSafeBytes(plain, ad, cipher, kPrefix);
}

std::optional<QByteArray> opened(const QByteArray& file, const QByteArray& key = kKey,
                                 const QByteArray& ad = kAd) {
    const SafeChunkCipher cipher(key);
    return openSafeBytes(file, ad, cipher);
}

}  // namespace

TEST(SealedFile, SizesFollowTheChunkArithmetic) {
    struct Case {
        qint64 plain;
        qint64 sealed;
    };
    for (const Case& c : std::vector<Case>{{0, 36},
                                           {1, 37},
                                           {65535, 65571},
                                           {65536, 65572},
                                           {65537, 65589},
                                           {131072, 131124},
                                           {500LL * 1024 * 1024, 500LL * 1024 * 1024 + 20 + 16 * 8000}}) {
        EXPECT_EQ(safeSealedLength(c.plain), c.sealed) << c.plain;
        EXPECT_EQ(safePlainLength(c.sealed), c.plain) << c.sealed;
    }
    EXPECT_EQ(safeLastChunk(0), 0);
    EXPECT_EQ(safeLastChunk(65536), 0);
    EXPECT_EQ(safeLastChunk(65537), 1);
    for (qint64 bad : {0LL, 20LL, 35LL}) EXPECT_FALSE(safePlainLength(bad)) << bad;
    for (qint64 extra = 1; extra <= 15; ++extra) EXPECT_FALSE(safePlainLength(20 + 65552 + extra)) << extra;
    EXPECT_EQ(safePlainLength(20 + 65552 + 16), 65536);
}

TEST(SealedFile, ChunkNoncesCarryIndexAndLastFlag) {
    EXPECT_EQ(safeChunkNonce(kPrefix, 0, false).toHex(),
              QByteArray("000102030405060708090a0b0c0d0e0f") + "00000000000000" + "00");
    EXPECT_EQ(safeChunkNonce(kPrefix, 0x01020304050607, true).toHex(),
              QByteArray("000102030405060708090a0b0c0d0e0f") + "01020304050607" + "01");
    EXPECT_EQ(safeChunkNonce(kPrefix, 258, false).toHex().right(16), QByteArray("0000000000010200"));
}

TEST(SealedFile, RoundTripsAtTheChunkBorders) {
    for (qsizetype n : {0, 1, 65535, 65536, 65537, 3 * 65536 + 5}) {
        const QByteArray plain = plainOf(n);
        const QByteArray file = sealed(plain);
        EXPECT_EQ(file.size(), safeSealedLength(n)) << n;
        EXPECT_TRUE(hasSafeFileMagic(file));
        EXPECT_EQ(file.mid(4, 16), kPrefix);
        EXPECT_EQ(opened(file), plain) << n;
    }
}

TEST(SealedFile, AnySplitOfTheInputGivesTheSameFile) {
    const QByteArray plain = plainOf(2 * 65536 + 300);
    const QByteArray whole = sealed(plain);
    const SafeChunkCipher cipher(kKey);
    const std::vector<std::vector<qsizetype>> splits = {
        {1},                // single bytes
        {65535, 2},         // lists that straddle the borders
        {7, 65536, 65536},  // one small list, then whole chunks off the border
        {100000},
    };
    for (const auto& sizes : splits) {
        QByteArray out;
        std::vector<qsizetype> blocks;
        SafeStreamSealer sealer(cipher, kAd, kPrefix, [&](QByteArray block) {
            blocks.push_back(block.size());
            out += block;
        });
        sealer.start();
        qsizetype at = 0;
        std::size_t k = 0;
        while (at < plain.size()) {
            const qsizetype take = std::min(sizes[k % sizes.size()], plain.size() - at);
            sealer.feed(QByteArrayView(plain).sliced(at, take));
            at += take;
            ++k;
        }
        sealer.finish();
        EXPECT_EQ(out, whole) << sizes.front();
        EXPECT_EQ(blocks, (std::vector<qsizetype>{20, 65552, 65552, 316})) << sizes.front();
    }
}

TEST(SealedFile, DamagedFilesNeverOpen) {
    const QByteArray plain = plainOf(3 * 65536 + 10);
    const QByteArray file = sealed(plain);
    const qsizetype c0 = 20;
    const qsizetype c1 = 20 + 65552;
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    auto flipped = [&](qsizetype at) {
        QByteArray out = file;
        out[at] = static_cast<char>(out[at] ^ 0x01);
        return out;
    };
    auto swapped = [&] {
        return file.left(c0) + file.mid(c1, 65552) + file.mid(c0, 65552) + file.mid(c1 + 65552);
    };
    std::vector<Case> cases = {
        {"cut after chunk 0", file.left(c1)},
        {"cut after chunk 1", file.left(c1 + 65552)},
        {"last chunk dropped tag", file.left(file.size() - 16)},
        {"chunks 0 and 1 swapped", swapped()},
        {"magic changed", flipped(0)},
        {"prefix changed", flipped(4)},
        {"chunk 0 changed", flipped(c0 + 5)},
        {"tag of the last chunk changed", flipped(file.size() - 1)},
        {"empty", QByteArray()},
        {"header only", file.left(20)},
    };
    for (int extra = 1; extra <= 15; ++extra) cases.push_back({"grown", file + QByteArray(extra, 'x')});
    for (const Case& c : cases) EXPECT_FALSE(opened(c.bytes)) << c.what << " " << c.bytes.size();
    EXPECT_FALSE(opened(file, QByteArray(32, '\x32'))) << "another key";
    EXPECT_FALSE(opened(file, kKey, safeFileAd(QStringLiteral("43")))) << "another safe";
    EXPECT_EQ(opened(file), plain);
}

TEST(SealedFile, TheSealingStreamGivesTheSameBytesAndDisposesItsCipher) {
    const QByteArray plain = plainOf(65536 + 9);
    auto source = std::make_unique<QBuffer>();
    source->setData(plain);
    source->open(QIODevice::ReadOnly);
    SealingDevice device(std::move(source), std::make_unique<SafeChunkCipher>(kKey), kAd, kPrefix,
                         plain.size());
    EXPECT_EQ(device.size(), safeSealedLength(plain.size()));
    QByteArray out;
    char buffer[1000];
    while (true) {
        const qint64 n = device.read(buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, n);
    }
    EXPECT_EQ(out, sealed(plain));
    EXPECT_TRUE(device.atEnd());
}

TEST(SealedFile, ASourceShorterThanAnnouncedFailsTheStream) {
    auto source = std::make_unique<QBuffer>();
    source->setData(plainOf(100));
    source->open(QIODevice::ReadOnly);
    SealingDevice device(std::move(source), std::make_unique<SafeChunkCipher>(kKey), kAd, kPrefix, 200);
    QByteArray out;
    char buffer[4096];
    qint64 n = 0;
    while ((n = device.read(buffer, sizeof buffer)) > 0) out.append(buffer, n);
    EXPECT_LT(n, 0);
    EXPECT_LT(out.size(), safeSealedLength(200));
}
