#include "core/platform/data_protection.h"

#include <sodium.h>
#include <QFileInfo>
#include <atomic>
#include <cstring>

#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"
#include "core/platform/atomic_file.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/secure_store.h"
#include "core/state/single_flight.h"

namespace talemo::platform {
namespace {

void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw ProtectionKeyError(QStringLiteral("protection: libsodium could not be initialised"));
}

QByteArray randomKey() {
    QByteArray key(DataProtection::keyBytes, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    return key;
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
}

std::atomic<bool> keyFileWarned{false};

void warnKeyFileOnce(const QString& path) {
    if (keyFileWarned.exchange(true)) return;
    logging::AppLogger::root().warning(
        QStringLiteral("protection.keyFile: no keyring service runs; the protection key is kept in ") + path +
        QStringLiteral(", readable by this user only"));
}

struct FileState {
    AtomicFile::ReadResult key;
    bool markerPresent = false;  // also when it exists but cannot be read
};

QCoro::Task<std::shared_ptr<const DataProtection>> fromKeyFile(DataProtection::Options options,
                                                               QByteArray key) {
    if (key.size() != DataProtection::keyBytes) {
        wipe(key);
        throw ProtectionKeyError(QStringLiteral("protection: the key file ") + options.keyFilePath +
                                 QStringLiteral(" is damaged; stored values stay untouched"));
    }
    warnKeyFileOnce(options.keyFilePath);
    auto result = DataProtection::withKey(key);
    wipe(key);
    co_return result;
}

QCoro::Task<std::shared_ptr<const DataProtection>> makeKeyFile(DataProtection::Options options) {
    QByteArray key = randomKey();
    const QString path = options.keyFilePath;
    // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await expression twice.
    auto job = [path, key] {
        if (!AtomicFile::makeFolder(QFileInfo(path).absolutePath()))
            return QStringLiteral("cannot create folder");
        return AtomicFile::write(path, key, 0600);
    };
    const QString error = co_await FileIoQueue::run(std::move(job));
    if (!error.isEmpty()) {
        wipe(key);
        throw ProtectionKeyError(QStringLiteral("protection: the key file could not be written: ") + error);
    }
    co_return co_await fromKeyFile(options, key);
}

// Records that the key lives in the keyring. A failure is logged: the key still works for this run.
QCoro::Task<> writeMarker(QString markerPath) {
    auto job = [markerPath] {
        if (!AtomicFile::makeFolder(QFileInfo(markerPath).absolutePath()))
            return QStringLiteral("cannot create folder");
        return AtomicFile::write(markerPath, QByteArray("keyring\n"), 0600);
    };
    const QString error = co_await FileIoQueue::run(std::move(job));
    if (!error.isEmpty()) logging::AppLogger::root().warning(QStringLiteral("protection.marker: ") + error);
}

}  // namespace

DataProtection::DataProtection(const QByteArray& key) {
    key_ = static_cast<unsigned char*>(sodium_malloc(keyBytes));
    if (!key_) throw std::bad_alloc();
    std::memcpy(key_, key.constData(), keyBytes);
}

DataProtection::~DataProtection() {
    sodium_free(key_);
}

std::shared_ptr<const DataProtection> DataProtection::withKey(const QByteArray& key) {
    ensureSodium();
    if (key.size() != keyBytes) throw std::invalid_argument("protection: a key has 32 bytes");
    return std::shared_ptr<const DataProtection>(new DataProtection(key));
}

DataProtection::Options DataProtection::defaultOptions() {
    const QString folder = AppPaths::profileFolder();
    const auto profile = AppPaths::profile();
    Options options;
    options.keyFilePath = folder + QStringLiteral("/protection.key");
    options.markerPath = folder + QStringLiteral("/protection.keyring");
    options.keychainService = QStringLiteral("talemo");
    options.keychainKey =
        QStringLiteral("protection-key") + (profile ? QStringLiteral("-") + *profile : QString());
    return options;
}

QCoro::Task<std::shared_ptr<const DataProtection>> DataProtection::open(Options options) {
    ensureSodium();
    auto job = [options] {
        FileState state;
        state.key = AtomicFile::read(options.keyFilePath);
        const auto marker = AtomicFile::read(options.markerPath);
        state.markerPresent = !marker.absent();
        return state;
    };
    const FileState files = co_await FileIoQueue::run(std::move(job));

    // A key file made earlier (no keyring ran then) stays the key.
    if (files.key.failed()) {
        throw ProtectionKeyError(QStringLiteral("protection: the key file cannot be read (") +
                                 files.key.error + QStringLiteral("); stored values stay untouched"));
    }
    if (files.key.ok()) co_return co_await fromKeyFile(options, files.key.data);

    if (!co_await SecureStore::checkService()) {
        if (files.markerPresent) {
            throw ProtectionKeyError(QStringLiteral(
                "protection: the key is kept in the keyring, which is not running now; stored values stay "
                "untouched until it runs"));
        }
        co_return co_await makeKeyFile(options);
    }

    SecureStore::ReadResult stored = co_await SecureStore::read(options.keychainService, options.keychainKey);
    if (stored.status == SecureStore::ReadResult::Status::ok) {
        if (stored.data.size() != keyBytes) {
            wipe(stored.data);
            throw ProtectionKeyError(QStringLiteral(
                "protection: the key in the keyring is damaged; stored values stay untouched"));
        }
        if (!files.markerPresent) co_await writeMarker(options.markerPath);
        auto result = withKey(stored.data);
        wipe(stored.data);
        co_return result;
    }
    if (files.markerPresent) {
        // The key was put in the keyring; a locked keyring may also answer "not found". Either way it cannot
        // be read now, and a new key would make every stored value unreadable.
        const QString why = stored.status == SecureStore::ReadResult::Status::failed
                                ? stored.error
                                : QStringLiteral("the keyring does not give the key; it may be locked");
        throw ProtectionKeyError(QStringLiteral("protection: the key cannot be read from the keyring now (") +
                                 why + QStringLiteral("); stored values stay untouched. Remove ") +
                                 options.markerPath + QStringLiteral(" only to start over with a new key"));
    }
    if (stored.status == SecureStore::ReadResult::Status::failed) {
        // No key was ever put in this keyring: a key file serves instead.
        co_return co_await makeKeyFile(options);
    }

    // No key yet: make one and keep it in the keyring.
    QByteArray key = randomKey();
    const QString writeError = co_await SecureStore::write(options.keychainService, options.keychainKey, key);
    if (!writeError.isEmpty()) {
        wipe(key);
        co_return co_await makeKeyFile(options);
    }
    co_await writeMarker(options.markerPath);
    auto result = withKey(key);
    wipe(key);
    co_return result;
}

QCoro::Task<std::shared_ptr<const DataProtection>> DataProtection::shared() {
    // Loaded once; concurrent first calls share one load, so two keys are never made.
    static std::shared_ptr<const DataProtection> instance;
    static auto* loading = new state::SingleFlight<std::shared_ptr<const DataProtection>>;
    // Copies: QCoro's co_return moves from a non-const lvalue, which would empty the kept instance.
    if (instance) co_return std::shared_ptr<const DataProtection>(instance);
    auto job = [] { return open(defaultOptions()); };
    auto opened = co_await loading->run(std::move(job));
    if (!instance) instance = opened;
    co_return std::shared_ptr<const DataProtection>(instance);
}

QByteArray DataProtection::protect(const QByteArray& plain) const {
    return protect(plain, {});
}

QByteArray DataProtection::protect(const QByteArray& plain, QByteArrayView prefix) const {
    QByteArray out(prefix.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                   Qt::Uninitialized);
    if (!prefix.isEmpty()) std::memcpy(out.data(), prefix.data(), static_cast<size_t>(prefix.size()));
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + prefix.size());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key_);
    return out;
}

std::optional<QByteArray> DataProtection::unprotect(const QByteArray& sealed) const {
    if (sealed.size() < static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* box = nonce + crypto_secretbox_NONCEBYTES;
    const auto boxSize = static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES);
    QByteArray plain(static_cast<qsizetype>(boxSize - crypto_secretbox_MACBYTES), Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxSize, nonce,
                                   key_) != 0) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace talemo::platform
