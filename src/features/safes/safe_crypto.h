#pragma once

// The cryptographic core of safes: the Argon2id key of a password, text envelopes ("sv1." and "sv2."
// followed by base64url of nonce and sealed bytes, XChaCha20-Poly1305), the check value that proves a
// password right, the key material of a new safe and the chunk cipher of sealed files. libsodium only.
//
// Reading sealed data never throws for bad input: what does not decode or authenticate yields nothing.
// Every use of a key works on a copy in guarded memory that is freed on every path.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/state/provider.h"

namespace talemo::safes {

inline constexpr int kSafeKeyBytes = 32;
inline constexpr int kSafeNonceBytes = 24;
inline constexpr int kSafeTagBytes = 16;
inline constexpr int kSafeSaltBytes = 16;
// The costs of every new safe: Argon2id 1.3, 3 passes over 64 MiB.
inline constexpr std::int64_t kSafeKdfOps = 3;
inline constexpr std::int64_t kSafeKdfMem = 67108864;
inline constexpr const char* kSafeKdfAlg = "argon2id13";
// The costs a derivation may have here, whatever a safe record asks: from libsodium's least up to ten passes
// over 1 GiB (a few seconds). A record asking more would hold a derivation for hours or days.
inline constexpr std::int64_t kSafeKdfOpsMin = 1;
inline constexpr std::int64_t kSafeKdfOpsMax = 10;
inline constexpr std::int64_t kSafeKdfMemMin = 8192;
inline constexpr std::int64_t kSafeKdfMemMax = 1024LL * 1024 * 1024;
// Derivations that run at once, each on a thread of its own: one that was asked much of does not hold the
// next.
inline constexpr int kSafeKdfThreads = 3;

// Costs outside those bounds: the safe does not open on this device.
class SafeKdfCostsRefused : public std::invalid_argument {
public:
    SafeKdfCostsRefused() : std::invalid_argument("safe: the derivation costs are out of range") {}
};
// A derivation whose result nobody waits for any more (the unlock was closed before it started).
class SafeKdfGivenUp : public std::runtime_error {
public:
    SafeKdfGivenUp() : std::runtime_error("safe: the derivation was given up") {}
};
// Set by the one who asked for a derivation once its result is no longer wanted: a derivation that has not
// started by then never starts.
using SafeKdfWanted = std::shared_ptr<const std::atomic<bool>>;

// Bytes in libsodium's guarded memory (sodium_malloc: guard pages, no swap), zeroed and freed with the
// object. Move-only.
class GuardedBytes {
public:
    GuardedBytes() = default;
    explicit GuardedBytes(std::size_t size);
    // A guarded copy of `bytes`.
    static GuardedBytes copyOf(const QByteArray& bytes);
    static GuardedBytes copyOf(const char* data, std::size_t size);
    ~GuardedBytes();
    GuardedBytes(GuardedBytes&& other) noexcept;
    GuardedBytes& operator=(GuardedBytes&& other) noexcept;
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Zeroes and frees now.
    void reset();

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Overwrites the bytes of a copy that is no longer needed.
void zeroBytes(QByteArray& bytes);
// Overwrites key material that is dropped for good (a safe locked, its user signed out, the account's
// keyring gone) in the buffer every copy of it shares, so the bytes go from wherever they were kept. Bytes
// the array does not own (raw or literal data) are left as they are.
void zeroDropped(QByteArray bytes);

// libsodium ready in this thread's process; throws std::runtime_error when it cannot be initialised.
void ensureSodium();

// Standard base64 with "=" (strict: the trailing bits must be zero) and its encoder.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);
QString encodeBase64(const QByteArray& bytes);
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) to text; nothing on an error.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// The parameters of one derivation.
struct SafeKdf {
    std::int64_t ops = kSafeKdfOps;
    std::int64_t mem = kSafeKdfMem;
    QByteArray salt{};  // 16 bytes

    QString saltBase64() const { return encodeBase64(salt); }
    // From a safe record: the salt as standard base64; throws std::invalid_argument when it is not, and
    // SafeKdfCostsRefused for costs outside the bounds above.
    static SafeKdf fromWire(std::int64_t mem, std::int64_t ops, const QString& salt);
    bool operator==(const SafeKdf&) const = default;
};

// What creating a safe produces here: the derivation, the check value and the key.
struct SafeNewVault {
    SafeKdf kdf{};
    QString check{};
    QByteArray key{};
};

// A decoded text envelope.
struct SafeEnvelopeParts {
    QByteArray nonce{};   // 24 bytes
    QByteArray sealed{};  // ciphertext and the 16-byte tag
};

inline const QString kSafeTextPrefix = QStringLiteral("sv1.");
inline const QString kSafeNotePrefix = QStringLiteral("sv2.");

QString encodeSafeEnvelope(const QByteArray& nonce, const QByteArray& sealed, const QString& prefix);
std::optional<SafeEnvelopeParts> decodeSafeEnvelope(const QString& text);
bool isSafeEnvelope(const QString& text);
bool isSafeFilesEnvelope(const QString& text);
// The associated data of a message and of a sealed file of one conversation.
QString safeMessageAd(const QString& conversationId);
QByteArray safeFileAd(const QString& conversationId);
// The check value's fixed texts.
QByteArray safeCheckPlaintext();
QString safeCheckLabel();

// Seals and opens the chunks of sealed files under one file key, held in guarded memory until dispose().
class SafeChunkCipher {
public:
    explicit SafeChunkCipher(const QByteArray& key);
    // Sealed chunk: chunk length + 16.
    QByteArray seal(const QByteArray& nonce, QByteArrayView chunk, QByteArrayView ad) const;
    // Appends the sealed chunk to `out` without a copy of its own.
    void sealInto(QByteArray& out, const QByteArray& nonce, QByteArrayView chunk, QByteArrayView ad) const;
    std::optional<QByteArray> open(const QByteArray& nonce, QByteArrayView sealed, QByteArrayView ad) const;
    // Opens into `out` (resized to the plaintext length); false when the chunk does not authenticate.
    bool openInto(QByteArray& out, const QByteArray& nonce, QByteArrayView sealed, QByteArrayView ad) const;
    void dispose() { key_.reset(); }
    bool disposed() const { return key_.size() == 0; }

private:
    GuardedBytes key_;
};

// Texts sealed and opened under a safe key.
class SafeSealer {
public:
    virtual ~SafeSealer() = default;
    virtual QString seal(const QByteArray& key, const QString& text, const QString& ad,
                         const QString& prefix = kSafeTextPrefix) const = 0;
    virtual std::optional<QString> open(const QByteArray& key, const QString& envelope,
                                        const QString& ad) const = 0;
    virtual QByteArray random(int n) const = 0;
    virtual std::unique_ptr<SafeChunkCipher> chunkCipher(const QByteArray& key) const = 0;
};

class SodiumSafeSealer : public SafeSealer {
public:
    SodiumSafeSealer();
    QString seal(const QByteArray& key, const QString& text, const QString& ad,
                 const QString& prefix = kSafeTextPrefix) const override;
    std::optional<QString> open(const QByteArray& key, const QString& envelope,
                                const QString& ad) const override;
    QByteArray random(int n) const override;
    std::unique_ptr<SafeChunkCipher> chunkCipher(const QByteArray& key) const override;
};

// Whether a derivation may have these costs (the bounds above).
bool safeKdfCostsAllowed(std::int64_t ops, std::int64_t mem);
// The worker body of a derivation: Argon2id 1.3 of the password's UTF-8 (held in guarded memory, zeroed
// after use) into 32 bytes. Throws std::invalid_argument for a salt that is not 16 bytes and
// SafeKdfCostsRefused for costs outside the bounds.
QByteArray deriveSafeKey(GuardedBytes password, const QByteArray& salt, std::int64_t ops, std::int64_t mem);
// Runs deriveSafeKey off the UI thread, at most kSafeKdfThreads at once (each holds `mem` bytes); when
// `wanted` is set and false by the time its turn comes, throws SafeKdfGivenUp without deriving.
QCoro::Task<QByteArray> runSafeKdf(std::int64_t mem, std::int64_t ops, QString password, QByteArray salt,
                                   SafeKdfWanted wanted = {});

// Key derivation, check values and new safes.
class SafeCrypto {
public:
    virtual ~SafeCrypto() = default;
    virtual QCoro::Task<SafeNewVault> newVault(QString password) = 0;
    // `wanted`: see runSafeKdf.
    virtual QCoro::Task<QByteArray> derive(QString password, SafeKdf kdf, SafeKdfWanted wanted = {}) = 0;
    virtual bool verify(const QByteArray& key, const QString& check) = 0;
    // The sealer, made (and libsodium initialised) on the first call.
    virtual std::shared_ptr<const SafeSealer> loaded() = 0;
};

class SodiumSafeCrypto : public SafeCrypto {
public:
    // `kdf` gives the costs of new safes (tests pass cheap ones).
    explicit SodiumSafeCrypto(std::int64_t ops = kSafeKdfOps, std::int64_t mem = kSafeKdfMem);
    QCoro::Task<SafeNewVault> newVault(QString password) override;
    QCoro::Task<QByteArray> derive(QString password, SafeKdf kdf, SafeKdfWanted wanted = {}) override;
    bool verify(const QByteArray& key, const QString& check) override;
    std::shared_ptr<const SafeSealer> loaded() override;

private:
    std::int64_t ops_;
    std::int64_t mem_;
    std::shared_ptr<const SafeSealer> sealer_;
};

// The check value of a key: the check plaintext sealed under it with the check label.
QString safeCheckOf(const SafeSealer& sealer, const QByteArray& key);

extern const state::Provider<std::shared_ptr<SafeCrypto>> safeCryptoProvider;

}  // namespace talemo::safes
