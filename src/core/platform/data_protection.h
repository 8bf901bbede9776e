#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace talemo::platform {

// The protection key could not be obtained. Stored protected values are left untouched.
class ProtectionKeyError : public std::runtime_error {
public:
    explicit ProtectionKeyError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Protects data that the client stores on disk (cookie jars, the outbox) so that only the current user can
// read it back: libsodium's crypto_secretbox (XSalsa20-Poly1305) under a random per-user key.
//
// The key lives in the user's secure store (the Secret Service). Where no keyring service runs, it lives in a
// file of the profile's folder readable by the user alone (mode 0600), and a warning says so once. A marker
// file beside it records that the key was put in the keyring; while it is there, a keyring that cannot be
// read right now (locked, not yet started) makes opening fail instead of making a new key, which would leave
// every stored value unreadable.
class DataProtection {
public:
    struct Options {
        QString keyFilePath;  // the key file used where no keyring runs
        QString markerPath;   // present once the key was stored in the keyring
        QString keychainService;
        QString keychainKey;
    };
    // The profile's key file, marker and keychain entry.
    static Options defaultOptions();

    // Loads the key, or makes one when none exists yet. Throws ProtectionKeyError when a key exists but
    // cannot be read now, or when no key can be stored.
    static QCoro::Task<std::shared_ptr<const DataProtection>> open(Options options);
    // The process-wide instance on the default options, loaded once; a failed load is tried again by the
    // next call.
    static QCoro::Task<std::shared_ptr<const DataProtection>> shared();
    // An instance on a given 32-byte key.
    static std::shared_ptr<const DataProtection> withKey(const QByteArray& key);

    ~DataProtection();
    DataProtection(const DataProtection&) = delete;
    DataProtection& operator=(const DataProtection&) = delete;

    static constexpr int keyBytes = 32;

    // A fresh random nonce followed by the sealed bytes.
    QByteArray protect(const QByteArray& plain) const;
    // The same after `prefix`, which stays as it is (a file's magic), in one buffer.
    QByteArray protect(const QByteArray& plain, QByteArrayView prefix) const;
    // The plain bytes, or none when the value is damaged or was sealed under another key.
    std::optional<QByteArray> unprotect(const QByteArray& sealed) const;

private:
    explicit DataProtection(const QByteArray& key);
    unsigned char* key_;
};

}  // namespace talemo::platform
