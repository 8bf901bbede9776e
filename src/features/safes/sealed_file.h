#pragma once

// Sealed files ("vsf1"): the magic, a 16-byte nonce prefix chosen once per file, then the plaintext in
// 64 KiB chunks, each sealed on its own under the file's key. A chunk's nonce is the prefix, its index as a
// 7-byte big-endian number and a last flag, so a chunk moved, dropped or cut off never opens in its place.

#include <QByteArray>
#include <QIODevice>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace talemo::safes {

class SafeChunkCipher;

inline constexpr qint64 kSafeChunkPlain = 65536;
inline constexpr qint64 kSafeChunkSealed = kSafeChunkPlain + 16;
inline constexpr qint64 kSafeFileHeader = 20;
inline constexpr qint64 kSafeFileMinimum = kSafeFileHeader + 16;

QByteArray safeFileMagic();
bool hasSafeFileMagic(QByteArrayView bytes);
// The nonce of chunk `index`.
QByteArray safeChunkNonce(const QByteArray& prefix, std::uint64_t index, bool last);
// The sealed size of n plaintext bytes.
qint64 safeSealedLength(qint64 n);
// The plaintext size of a sealed size; nothing for a length no sealed file can have.
std::optional<qint64> safePlainLength(qint64 sealedLength);
// The index of the last chunk of n plaintext bytes.
qint64 safeLastChunk(qint64 plainLength);

// The streaming writer: the header first, then each sealed chunk once the next one shows whether it is the
// last. Holds at most two chunks of plaintext.
class SafeStreamSealer {
public:
    using Emit = std::function<void(QByteArray block)>;
    // The cipher stays the caller's and must outlive the sealer.
    SafeStreamSealer(const SafeChunkCipher& cipher, QByteArray ad, QByteArray noncePrefix, Emit emit);
    // Emits the header; called once before any input.
    void start();
    void feed(QByteArrayView bytes);
    // The last chunk; nothing may be fed after it.
    void finish();

private:
    void sealChunk(const QByteArray& chunk, bool last);

    const SafeChunkCipher& cipher_;
    QByteArray ad_;
    QByteArray prefix_;
    Emit emit_;
    QByteArray buffer_;
    QByteArray pending_;
    bool hasPending_ = false;
    std::uint64_t index_ = 0;
    bool finished_ = false;
};

// The whole sealed file in memory (tests, small files).
QByteArray sealSafeBytes(QByteArrayView plain, QByteArrayView ad, const SafeChunkCipher& cipher,
                         const QByteArray& noncePrefix);
// Opens a whole sealed file one chunk at a time, handing each plaintext chunk to `take` (its buffer is
// reused and zeroed at the end); false when a part is wrong or `take` refuses, possibly after some chunks.
bool openSafeChunks(QByteArrayView sealed, QByteArrayView ad, const SafeChunkCipher& cipher,
                    const std::function<bool(QByteArrayView chunk)>& take);
// The plaintext of a whole sealed file, or nothing when any part of it is wrong.
std::optional<QByteArray> openSafeBytes(QByteArrayView sealed, QByteArrayView ad,
                                        const SafeChunkCipher& cipher);

// A read-only stream of the sealed form of `source`, sealed as it is read (the upload body). Owns the
// cipher and disposes it on close or destruction.
class SealingDevice : public QIODevice {
public:
    SealingDevice(std::unique_ptr<QIODevice> source, std::unique_ptr<SafeChunkCipher> cipher, QByteArray ad,
                  QByteArray noncePrefix, qint64 plainLength);
    ~SealingDevice() override;
    bool isSequential() const override { return true; }
    qint64 size() const override { return safeSealedLength(plainLength_); }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool fill();

    std::unique_ptr<QIODevice> source_;
    std::unique_ptr<SafeChunkCipher> cipher_;
    std::unique_ptr<SafeStreamSealer> sealer_;
    qint64 plainLength_;
    qint64 readPlain_ = 0;
    QByteArray out_;
    qsizetype outAt_ = 0;
    bool sourceDone_ = false;
};

}  // namespace talemo::safes
