#include "features/safes/safe_crypto.h"

#include <sodium.h>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/state/named_pool.h"
#include "core/state/worker.h"

namespace talemo::safes {
namespace {

// Constants of the format: stored check values, envelopes and files depend on them; never change them.
constexpr char kCheckPlaintext[] = "talemo-safe-check";  // 17 bytes
constexpr char kCheckLabel[] = "talemo.safe.check.v1";   // 20 bytes
constexpr char kMessageLabel[] = "talemo.safe.msg.v1:";  // 19 bytes
constexpr char kFileLabel[] = "talemo.safe.file.v1:";    // 20 bytes
static_assert(sizeof(kCheckPlaintext) - 1 == 17 && sizeof(kCheckLabel) - 1 == 20);
static_assert(sizeof(kMessageLabel) - 1 == 19 && sizeof(kFileLabel) - 1 == 20);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kSafeKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kSafeNonceBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kSafeTagBytes);
static_assert(crypto_pwhash_SALTBYTES == kSafeSaltBytes);
static_assert(crypto_pwhash_OPSLIMIT_MIN == kSafeKdfOpsMin && crypto_pwhash_MEMLIMIT_MIN == kSafeKdfMemMin);
static_assert(kSafeKdfOpsMin <= kSafeKdfOps && kSafeKdfOps <= kSafeKdfOpsMax);
static_assert(kSafeKdfMemMin <= kSafeKdfMem && kSafeKdfMem <= kSafeKdfMemMax);

constexpr int kMinEnvelopeBody = 54;  // ceil(4 * 40 / 3)

bool isBase64UrlChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
}

const auto* bytesOf(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

GuardedBytes guardedKey(const QByteArray& key) {
    if (key.size() != kSafeKeyBytes) throw std::invalid_argument("safe: a key must be 32 bytes");
    return GuardedBytes::copyOf(key);
}

// Derivations hold up to 1 GiB each: a few at a time, on threads of their own.
state::NamedPool& kdfPool() {
    static state::NamedPool pool("safe-kdf", kSafeKdfThreads);
    return pool;
}

}  // namespace

// ---- guarded memory

GuardedBytes::GuardedBytes(std::size_t size) {
    ensureSodium();
    if (size == 0) return;
    data_ = static_cast<unsigned char*>(sodium_malloc(size));
    if (!data_) throw std::bad_alloc();
    size_ = size;
}

GuardedBytes GuardedBytes::copyOf(const char* data, std::size_t size) {
    GuardedBytes out(size);
    if (size) std::memcpy(out.data_, data, size);
    return out;
}

GuardedBytes GuardedBytes::copyOf(const QByteArray& bytes) {
    return copyOf(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

GuardedBytes::~GuardedBytes() {
    reset();
}

GuardedBytes::GuardedBytes(GuardedBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

GuardedBytes& GuardedBytes::operator=(GuardedBytes&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void GuardedBytes::reset() {
    if (data_) sodium_free(data_);  // zeroes before freeing
    data_ = nullptr;
    size_ = 0;
}

void zeroBytes(QByteArray& bytes) {
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

void zeroDropped(QByteArray bytes) {
    if (bytes.isEmpty() || !bytes.data_ptr().isMutable()) return;
    sodium_memzero(const_cast<char*>(std::as_const(bytes).constData()), static_cast<size_t>(bytes.size()));
}

void ensureSodium() {
    if (sodium_init() < 0) throw std::runtime_error("safe: libsodium could not be initialised");
}

// ---- text helpers

namespace {

// libsodium's decoder: the whole text must decode and the unused trailing bits must be zero.
std::optional<QByteArray> decodeBase64As(QByteArrayView text, int variant) {
    ensureSodium();
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(out.size()),
                          text.data(), static_cast<size_t>(text.size()), nullptr, &length, &end,
                          variant) != 0)
        return std::nullopt;
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(static_cast<qsizetype>(length));
    return out;
}

}  // namespace

std::optional<QByteArray> decodeBase64Strict(QByteArrayView text) {
    return decodeBase64As(text, sodium_base64_VARIANT_ORIGINAL);
}

QString encodeBase64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    const auto* p = bytesOf(bytes);
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + extra >= n) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (t & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        i += extra + 1;
    }
    return QString::fromUtf8(bytes);
}

// ---- envelopes

QString encodeSafeEnvelope(const QByteArray& nonce, const QByteArray& sealed, const QString& prefix) {
    const QByteArray body =
        (nonce + sealed).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return prefix + QString::fromLatin1(body);
}

bool isSafeEnvelope(const QString& text) {
    if (text.size() < 4 + kMinEnvelopeBody) return false;
    if (text[0] != u's' || text[1] != u'v' || (text[2] != u'1' && text[2] != u'2') || text[3] != u'.')
        return false;
    for (qsizetype i = 4; i < text.size(); ++i) {
        if (!isBase64UrlChar(text[i])) return false;
    }
    return true;
}

bool isSafeFilesEnvelope(const QString& text) {
    return isSafeEnvelope(text) && text.startsWith(kSafeNotePrefix);
}

std::optional<SafeEnvelopeParts> decodeSafeEnvelope(const QString& text) {
    if (!isSafeEnvelope(text)) return std::nullopt;
    const QByteArray body = text.mid(4).toLatin1();
    if (body.size() % 4 == 1) return std::nullopt;
    const auto raw = decodeBase64As(body, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    if (!raw || raw->size() < kSafeNonceBytes + kSafeTagBytes) return std::nullopt;
    return SafeEnvelopeParts{raw->left(kSafeNonceBytes), raw->mid(kSafeNonceBytes)};
}

QString safeMessageAd(const QString& conversationId) {
    return QString::fromLatin1(kMessageLabel) + conversationId;
}

QByteArray safeFileAd(const QString& conversationId) {
    return QByteArray(kFileLabel) + conversationId.toUtf8();
}

QByteArray safeCheckPlaintext() {
    return QByteArray(kCheckPlaintext);
}

QString safeCheckLabel() {
    return QString::fromLatin1(kCheckLabel);
}

// ---- chunks

SafeChunkCipher::SafeChunkCipher(const QByteArray& key) : key_(guardedKey(key)) {}

void SafeChunkCipher::sealInto(QByteArray& out, const QByteArray& nonce, QByteArrayView chunk,
                               QByteArrayView ad) const {
    if (disposed()) throw std::logic_error("safe: the chunk cipher was disposed");
    if (nonce.size() != kSafeNonceBytes) throw std::invalid_argument("safe: a chunk nonce must be 24 bytes");
    const qsizetype at = out.size();
    out.resize(at + chunk.size() + kSafeTagBytes);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char*>(out.data() + at), &written, bytesOf(chunk),
            static_cast<unsigned long long>(chunk.size()), bytesOf(ad),
            static_cast<unsigned long long>(ad.size()), nullptr, bytesOf(nonce), key_.data()) != 0)
        throw std::runtime_error("safe: sealing a chunk failed");
}

QByteArray SafeChunkCipher::seal(const QByteArray& nonce, QByteArrayView chunk, QByteArrayView ad) const {
    QByteArray out;
    out.reserve(chunk.size() + kSafeTagBytes);
    sealInto(out, nonce, chunk, ad);
    return out;
}

bool SafeChunkCipher::openInto(QByteArray& out, const QByteArray& nonce, QByteArrayView sealed,
                               QByteArrayView ad) const {
    if (disposed()) throw std::logic_error("safe: the chunk cipher was disposed");
    if (nonce.size() != kSafeNonceBytes || sealed.size() < kSafeTagBytes) return false;
    out.resize(sealed.size() - kSafeTagBytes);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(out.data()), &written, nullptr, bytesOf(sealed),
            static_cast<unsigned long long>(sealed.size()), bytesOf(ad),
            static_cast<unsigned long long>(ad.size()), bytesOf(nonce), key_.data()) != 0) {
        out.clear();
        return false;
    }
    return true;
}

std::optional<QByteArray> SafeChunkCipher::open(const QByteArray& nonce, QByteArrayView sealed,
                                                QByteArrayView ad) const {
    QByteArray out;
    if (!openInto(out, nonce, sealed, ad)) return std::nullopt;
    return out;
}

// ---- the sealer

SodiumSafeSealer::SodiumSafeSealer() {
    ensureSodium();
}

QString SodiumSafeSealer::seal(const QByteArray& key, const QString& text, const QString& ad,
                               const QString& prefix) const {
    const QByteArray nonce = random(kSafeNonceBytes);
    const GuardedBytes guarded = guardedKey(key);
    QByteArray plain = text.toUtf8();
    const QByteArray adBytes = ad.toUtf8();
    QByteArray sealed(plain.size() + kSafeTagBytes, Qt::Uninitialized);
    unsigned long long written = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(sealed.data()), &written, bytesOf(plain),
        static_cast<unsigned long long>(plain.size()), bytesOf(adBytes),
        static_cast<unsigned long long>(adBytes.size()), nullptr, bytesOf(nonce), guarded.data());
    zeroBytes(plain);
    if (rc != 0) throw std::runtime_error("safe: sealing failed");
    return encodeSafeEnvelope(nonce, sealed, prefix);
}

std::optional<QString> SodiumSafeSealer::open(const QByteArray& key, const QString& envelope,
                                              const QString& ad) const {
    const auto parts = decodeSafeEnvelope(envelope);
    if (!parts || parts->nonce.size() != kSafeNonceBytes) return std::nullopt;
    if (key.size() != kSafeKeyBytes) return std::nullopt;
    // As sealing does: the key is used from a guarded copy, freed on every path.
    const GuardedBytes guarded = guardedKey(key);
    const QByteArray adBytes = ad.toUtf8();
    QByteArray plain(parts->sealed.size() - kSafeTagBytes, Qt::Uninitialized);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &written, nullptr, bytesOf(parts->sealed),
            static_cast<unsigned long long>(parts->sealed.size()), bytesOf(adBytes),
            static_cast<unsigned long long>(adBytes.size()), bytesOf(parts->nonce), guarded.data()) != 0)
        return std::nullopt;
    auto text = decodeUtf8Strict(plain);
    zeroBytes(plain);
    return text;
}

QByteArray SodiumSafeSealer::random(int n) const {
    QByteArray out(n, Qt::Uninitialized);
    if (n > 0) randombytes_buf(out.data(), static_cast<size_t>(n));
    return out;
}

std::unique_ptr<SafeChunkCipher> SodiumSafeSealer::chunkCipher(const QByteArray& key) const {
    return std::make_unique<SafeChunkCipher>(key);
}

// ---- derivation

SafeKdf SafeKdf::fromWire(std::int64_t mem, std::int64_t ops, const QString& salt) {
    auto bytes = decodeBase64Strict(salt.toLatin1());
    if (!bytes || salt.size() != salt.toLatin1().size())
        throw std::invalid_argument("safe: the salt is not base64");
    if (!safeKdfCostsAllowed(ops, mem)) throw SafeKdfCostsRefused();
    return SafeKdf{ops, mem, *bytes};
}

bool safeKdfCostsAllowed(std::int64_t ops, std::int64_t mem) {
    return ops >= kSafeKdfOpsMin && ops <= kSafeKdfOpsMax && mem >= kSafeKdfMemMin && mem <= kSafeKdfMemMax;
}

QByteArray deriveSafeKey(GuardedBytes password, const QByteArray& salt, std::int64_t ops, std::int64_t mem) {
    ensureSodium();
    if (salt.size() != kSafeSaltBytes) throw std::invalid_argument("safe: the salt must be 16 bytes");
    if (!safeKdfCostsAllowed(ops, mem)) throw SafeKdfCostsRefused();
    GuardedBytes out(kSafeKeyBytes);
    const int rc = crypto_pwhash(out.data(), kSafeKeyBytes, reinterpret_cast<const char*>(password.data()),
                                 password.size(), bytesOf(salt), static_cast<unsigned long long>(ops),
                                 static_cast<size_t>(mem), crypto_pwhash_ALG_ARGON2ID13);
    password.reset();
    if (rc != 0) throw std::runtime_error("safe: the key derivation failed (out of memory)");
    return QByteArray(reinterpret_cast<const char*>(out.data()), kSafeKeyBytes);
}

QCoro::Task<QByteArray> runSafeKdf(std::int64_t mem, std::int64_t ops, QString password, QByteArray salt,
                                   SafeKdfWanted wanted) {
    QByteArray utf8 = password.toUtf8();
    auto guarded = std::make_shared<GuardedBytes>(GuardedBytes::copyOf(utf8));
    zeroBytes(utf8);
    if (!password.isEmpty()) {
        password.fill(QChar(u'\0'));
        password.clear();
    }
    auto post = [](std::function<void()> run) { kdfPool().start(std::move(run)); };
    auto job = [guarded, salt, ops, mem, wanted]() {
        if (wanted && !wanted->load()) {
            guarded->reset();
            throw SafeKdfGivenUp();
        }
        return deriveSafeKey(std::move(*guarded), salt, ops, mem);
    };
    co_return co_await state::runPosted(post, std::move(job));
}

// ---- the crypto object

QString safeCheckOf(const SafeSealer& sealer, const QByteArray& key) {
    return sealer.seal(key, QString::fromLatin1(safeCheckPlaintext()), safeCheckLabel());
}

SodiumSafeCrypto::SodiumSafeCrypto(std::int64_t ops, std::int64_t mem) : ops_(ops), mem_(mem) {}

std::shared_ptr<const SafeSealer> SodiumSafeCrypto::loaded() {
    if (!sealer_) sealer_ = std::make_shared<const SodiumSafeSealer>();
    return sealer_;
}

QCoro::Task<QByteArray> SodiumSafeCrypto::derive(QString password, SafeKdf kdf, SafeKdfWanted wanted) {
    return runSafeKdf(kdf.mem, kdf.ops, std::move(password), kdf.salt, std::move(wanted));
}

bool SodiumSafeCrypto::verify(const QByteArray& key, const QString& check) {
    const auto opened = loaded()->open(key, check, safeCheckLabel());
    return opened && *opened == QString::fromLatin1(safeCheckPlaintext());
}

QCoro::Task<SafeNewVault> SodiumSafeCrypto::newVault(QString password) {
    auto sealer = loaded();
    SafeKdf kdf{ops_, mem_, sealer->random(kSafeSaltBytes)};
    QByteArray key = co_await runSafeKdf(kdf.mem, kdf.ops, std::move(password), kdf.salt);
    QString check = safeCheckOf(*sealer, key);
    co_return SafeNewVault{std::move(kdf), std::move(check), std::move(key)};
}

const state::Provider<std::shared_ptr<SafeCrypto>> safeCryptoProvider(
    "safeCryptoProvider",
    [](state::Ref&) -> std::shared_ptr<SafeCrypto> { return std::make_shared<SodiumSafeCrypto>(); });

}  // namespace talemo::safes
