#pragma once

// The keys of open safes kept across restarts, one entry per (user, safe) in the user's secure store:
// the Secret Service through libsecret with a schema of our own (profile, user, safe), or, where no Secret
// Service runs, one file of the profile sealed by DataProtection. Values are the 32 key bytes in standard
// base64. Keys are never logged; the names carry ids only.

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/state/provider.h"

namespace talemo::platform {
class DataProtection;
}

namespace talemo::safes {

// Entry names: prefix + user id + "." + safe id, the prefix "talemo.safe." or "talemo.<profile>.safe.".
class SafeKeyNames {
public:
    explicit SafeKeyNames(QString prefix) : prefix_(std::move(prefix)) {}
    // The prefix of the profile named by `profile` (TALEMO_PROFILE; none or empty: the default profile).
    static SafeKeyNames forProfile(const std::optional<QString>& profile);
    const QString& prefix() const { return prefix_; }
    QString of(const QString& userId, const QString& safeId) const;
    // (user id, safe id), or nothing for a name that is no safe key entry of this profile.
    std::optional<std::pair<QString, QString>> parse(const QString& name) const;

private:
    QString prefix_;
};

// Standard base64 of exactly 32 bytes; nothing for anything else.
std::optional<QByteArray> decodeStoredSafeKey(const std::optional<QString>& value);

class SafeKeyStore {
public:
    virtual ~SafeKeyStore() = default;
    virtual QCoro::Task<QMap<QString, QByteArray>> load(QString userId) = 0;
    virtual QCoro::Task<> save(QString userId, QString safeId, QByteArray key) = 0;
    virtual QCoro::Task<> remove(QString userId, QString safeId) = 0;
    // Deletes every entry of this profile whose user is not in `keep` (every entry for an empty list).
    virtual QCoro::Task<> wipeExcept(QStringList keep) = 0;
    // Deletes every entry of this user.
    virtual QCoro::Task<> removeUser(QString userId) = 0;
};

// A flat name space of text entries: the secure store seen as names and values.
class FlatSecrets {
public:
    virtual ~FlatSecrets() = default;
    // Every entry this backend holds for the profile (a value may be absent when it could not be read).
    virtual QCoro::Task<QMap<QString, std::optional<QString>>> entries() = 0;
    virtual QCoro::Task<> write(QString name, QString value) = 0;
    virtual QCoro::Task<> erase(QString name) = 0;
};

// Load, save, remove and wipe over a flat name space.
class FlatSafeKeyStore : public SafeKeyStore {
public:
    FlatSafeKeyStore(std::shared_ptr<FlatSecrets> secrets, SafeKeyNames names);
    QCoro::Task<QMap<QString, QByteArray>> load(QString userId) override;
    QCoro::Task<> save(QString userId, QString safeId, QByteArray key) override;
    QCoro::Task<> remove(QString userId, QString safeId) override;
    QCoro::Task<> wipeExcept(QStringList keep) override;
    QCoro::Task<> removeUser(QString userId) override;
    const SafeKeyNames& names() const { return names_; }

private:
    // Deletes the parsed entries of the users `which` picks, one after another.
    QCoro::Task<> eraseUsers(std::function<bool(const QString& userId)> which);

    std::shared_ptr<FlatSecrets> secrets_;
    SafeKeyNames names_;
};

// The Secret Service (libsecret, schema "app.talemo.SafeKey": profile, user, safe). Calls run off the UI
// thread.
std::shared_ptr<FlatSecrets> openSecretServiceSecrets(SafeKeyNames names);
// One file sealed by DataProtection (the profile's shared instance unless one is given), written atomically
// with mode 0600.
std::shared_ptr<FlatSecrets> openSealedFileSecrets(
    QString path, std::shared_ptr<const platform::DataProtection> protection = nullptr);

// The profile's store: the Secret Service where one runs, else the sealed file of the profile folder.
std::shared_ptr<SafeKeyStore> openPlatformSafeKeyStore();

extern const state::Provider<std::shared_ptr<SafeKeyStore>> safeKeyStoreProvider;

}  // namespace talemo::safes
