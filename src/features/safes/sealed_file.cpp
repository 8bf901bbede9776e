#include "features/safes/sealed_file.h"

#include <stdexcept>

#include "features/safes/safe_crypto.h"

namespace talemo::safes {

QByteArray safeFileMagic() {
    return QByteArrayLiteral("vsf1");
}

bool hasSafeFileMagic(QByteArrayView bytes) {
    return bytes.size() >= 4 && bytes.first(4) == QByteArrayView("vsf1");
}

QByteArray safeChunkNonce(const QByteArray& prefix, std::uint64_t index, bool last) {
    if (prefix.size() != 16) throw std::invalid_argument("safe: a nonce prefix must be 16 bytes");
    QByteArray nonce = prefix;
    nonce.resize(kSafeNonceBytes);
    for (int i = 0; i < 7; ++i) nonce[22 - i] = static_cast<char>((index >> (8 * i)) & 0xFF);
    nonce[23] = last ? 1 : 0;
    return nonce;
}

qint64 safeSealedLength(qint64 n) {
    const qint64 chunks = n == 0 ? 1 : (n + kSafeChunkPlain - 1) / kSafeChunkPlain;
    return n + kSafeFileHeader + 16 * chunks;
}

std::optional<qint64> safePlainLength(qint64 sealedLength) {
    if (sealedLength < kSafeFileMinimum) return std::nullopt;
    const qint64 q = (sealedLength - kSafeFileHeader) / kSafeChunkSealed;
    const qint64 r = (sealedLength - kSafeFileHeader) % kSafeChunkSealed;
    if (r == 0) return q * kSafeChunkPlain;
    if (r < 16) return std::nullopt;
    return q * kSafeChunkPlain + r - 16;
}

qint64 safeLastChunk(qint64 plainLength) {
    return plainLength == 0 ? 0 : (plainLength + kSafeChunkPlain - 1) / kSafeChunkPlain - 1;
}

// ---- the writer

SafeStreamSealer::SafeStreamSealer(const SafeChunkCipher& cipher, QByteArray ad, QByteArray noncePrefix,
                                   Emit emit)
    : cipher_(cipher), ad_(std::move(ad)), prefix_(std::move(noncePrefix)), emit_(std::move(emit)) {
    if (prefix_.size() != 16) throw std::invalid_argument("safe: a nonce prefix must be 16 bytes");
    buffer_.reserve(kSafeChunkPlain);
}

void SafeStreamSealer::start() {
    emit_(safeFileMagic() + prefix_);
}

void SafeStreamSealer::sealChunk(const QByteArray& chunk, bool last) {
    QByteArray out;
    out.reserve(chunk.size() + 16);
    cipher_.sealInto(out, safeChunkNonce(prefix_, index_++, last), chunk, ad_);
    emit_(std::move(out));
}

void SafeStreamSealer::feed(QByteArrayView bytes) {
    if (finished_) throw std::logic_error("safe: input after the end of a sealed file");
    while (!bytes.isEmpty()) {
        const qsizetype room = kSafeChunkPlain - buffer_.size();
        const qsizetype take = std::min(room, bytes.size());
        buffer_.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (buffer_.size() == kSafeChunkPlain) {
            if (hasPending_) sealChunk(pending_, false);
            std::swap(pending_, buffer_);
            hasPending_ = true;
            buffer_.clear();
            buffer_.reserve(kSafeChunkPlain);
        }
    }
}

void SafeStreamSealer::finish() {
    if (finished_) return;
    finished_ = true;
    if (!hasPending_) {
        sealChunk(buffer_, true);
    } else if (!buffer_.isEmpty()) {
        sealChunk(pending_, false);
        sealChunk(buffer_, true);
    } else {
        sealChunk(pending_, true);
    }
    zeroBytes(pending_);
    zeroBytes(buffer_);
}

QByteArray sealSafeBytes(QByteArrayView plain, QByteArrayView ad, const SafeChunkCipher& cipher,
                         const QByteArray& noncePrefix) {
    QByteArray out;
    out.reserve(safeSealedLength(plain.size()));
    SafeStreamSealer sealer(cipher, ad.toByteArray(), noncePrefix,
                            [&out](QByteArray block) { out += block; });
    sealer.start();
    sealer.feed(plain);
    sealer.finish();
    return out;
}

bool openSafeChunks(QByteArrayView sealed, QByteArrayView ad, const SafeChunkCipher& cipher,
                    const std::function<bool(QByteArrayView chunk)>& take) {
    const auto plainLength = safePlainLength(sealed.size());
    if (!plainLength || !hasSafeFileMagic(sealed)) return false;
    const QByteArray prefix = sealed.sliced(4, 16).toByteArray();
    QByteArray chunk;
    qint64 at = kSafeFileHeader;
    std::uint64_t index = 0;
    bool ok = true;
    while (ok) {
        const qint64 left = sealed.size() - at;
        const bool last = left <= kSafeChunkSealed;
        const qint64 span = last ? left : kSafeChunkSealed;
        ok = cipher.openInto(chunk, safeChunkNonce(prefix, index, last), sealed.sliced(at, span), ad) &&
             take(chunk);
        at += span;
        ++index;
        if (last) break;
    }
    zeroBytes(chunk);
    return ok;
}

std::optional<QByteArray> openSafeBytes(QByteArrayView sealed, QByteArrayView ad,
                                        const SafeChunkCipher& cipher) {
    const auto plainLength = safePlainLength(sealed.size());
    if (!plainLength) return std::nullopt;
    QByteArray out;
    out.reserve(*plainLength);
    const bool ok = openSafeChunks(sealed, ad, cipher, [&out](QByteArrayView chunk) {
        out.append(chunk);
        return true;
    });
    if (!ok || out.size() != *plainLength) {
        zeroBytes(out);
        return std::nullopt;
    }
    return out;
}

// ---- the sealing stream

SealingDevice::SealingDevice(std::unique_ptr<QIODevice> source, std::unique_ptr<SafeChunkCipher> cipher,
                             QByteArray ad, QByteArray noncePrefix, qint64 plainLength)
    : source_(std::move(source)), cipher_(std::move(cipher)), plainLength_(plainLength) {
    sealer_ = std::make_unique<SafeStreamSealer>(*cipher_, std::move(ad), std::move(noncePrefix),
                                                 [this](QByteArray block) { out_ += block; });
    sealer_->start();
    setOpenMode(QIODevice::ReadOnly);
}

SealingDevice::~SealingDevice() {
    zeroBytes(out_);
    if (cipher_) cipher_->dispose();
}

void SealingDevice::close() {
    if (cipher_) cipher_->dispose();
    if (source_) source_->close();
    QIODevice::close();
}

qint64 SealingDevice::bytesAvailable() const {
    return out_.size() - outAt_ + QIODevice::bytesAvailable();
}

bool SealingDevice::atEnd() const {
    return sourceDone_ && outAt_ >= out_.size() && QIODevice::bytesAvailable() == 0;
}

bool SealingDevice::fill() {
    if (sourceDone_) return false;
    if (cipher_->disposed()) return false;
    out_.remove(0, outAt_);
    outAt_ = 0;
    QByteArray block(kSafeChunkPlain, Qt::Uninitialized);
    const qint64 want = std::min<qint64>(kSafeChunkPlain, plainLength_ - readPlain_);
    qint64 got = 0;
    if (want > 0) {
        if (!source_->isOpen() && !source_->open(QIODevice::ReadOnly)) {
            setErrorString(QStringLiteral("safe: the file cannot be opened"));
            return false;
        }
        got = source_->read(block.data(), want);
        if (got < 0) {
            setErrorString(QStringLiteral("safe: reading the file failed: ") + source_->errorString());
            return false;
        }
        if (got == 0 && !source_->waitForReadyRead(30000)) {
            // The file ended early: a sealed length that no longer matches the declared one.
            setErrorString(QStringLiteral("safe: the file is shorter than announced"));
            return false;
        }
    }
    if (got > 0) {
        sealer_->feed(QByteArrayView(block.constData(), got));
        readPlain_ += got;
    }
    zeroBytes(block);
    if (readPlain_ >= plainLength_) {
        sealer_->finish();
        sourceDone_ = true;
        cipher_->dispose();
    }
    return true;
}

qint64 SealingDevice::readData(char* data, qint64 maxSize) {
    while (outAt_ >= out_.size()) {
        if (sourceDone_) return -1;
        if (!fill()) return -1;
    }
    const qint64 n = std::min<qint64>(maxSize, out_.size() - outAt_);
    std::memcpy(data, out_.constData() + outAt_, static_cast<size_t>(n));
    outAt_ += n;
    return n;
}

}  // namespace talemo::safes
