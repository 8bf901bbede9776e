#include "features/safes/safe_key_store.h"

#include <libsecret/secret.h>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json/codec.h"
#include "core/platform/app_paths.h"
#include "core/platform/atomic_file.h"
#include "core/platform/data_protection.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/secure_store.h"
#include "core/state/worker.h"
#include "features/safes/safe_crypto.h"

namespace talemo::safes {

// ---- names

SafeKeyNames SafeKeyNames::forProfile(const std::optional<QString>& profile) {
    if (!profile || profile->isEmpty()) return SafeKeyNames(QStringLiteral("talemo.safe."));
    return SafeKeyNames(QStringLiteral("talemo.") + *profile + QStringLiteral(".safe."));
}

QString SafeKeyNames::of(const QString& userId, const QString& safeId) const {
    return prefix_ + userId + u'.' + safeId;
}

std::optional<std::pair<QString, QString>> SafeKeyNames::parse(const QString& name) const {
    if (!name.startsWith(prefix_)) return std::nullopt;
    const QStringList parts = name.mid(prefix_.size()).split(u'.');
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty()) return std::nullopt;
    return std::make_pair(parts[0], parts[1]);
}

std::optional<QByteArray> decodeStoredSafeKey(const std::optional<QString>& value) {
    if (!value || value->size() != value->toLatin1().size()) return std::nullopt;
    auto bytes = decodeBase64Strict(value->toLatin1());
    if (!bytes || bytes->size() != kSafeKeyBytes) return std::nullopt;
    return bytes;
}

// ---- the store over a flat name space

FlatSafeKeyStore::FlatSafeKeyStore(std::shared_ptr<FlatSecrets> secrets, SafeKeyNames names)
    : secrets_(std::move(secrets)), names_(std::move(names)) {}

QCoro::Task<QMap<QString, QByteArray>> FlatSafeKeyStore::load(QString userId) {
    auto secrets = secrets_;
    const SafeKeyNames names = names_;
    const auto entries = co_await secrets->entries();
    QMap<QString, QByteArray> out;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const auto parsed = names.parse(it.key());
        if (!parsed || parsed->first != userId) continue;
        if (auto key = decodeStoredSafeKey(it.value())) out.insert(parsed->second, *key);
    }
    co_return out;
}

QCoro::Task<> FlatSafeKeyStore::save(QString userId, QString safeId, QByteArray key) {
    auto secrets = secrets_;
    co_await secrets->write(names_.of(userId, safeId), encodeBase64(key));
}

QCoro::Task<> FlatSafeKeyStore::remove(QString userId, QString safeId) {
    auto secrets = secrets_;
    co_await secrets->erase(names_.of(userId, safeId));
}

QCoro::Task<> FlatSafeKeyStore::eraseUsers(std::function<bool(const QString& userId)> which) {
    auto secrets = secrets_;
    const SafeKeyNames names = names_;
    const auto entries = co_await secrets->entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const auto parsed = names.parse(it.key());
        if (parsed && which(parsed->first)) co_await secrets->erase(it.key());
    }
}

QCoro::Task<> FlatSafeKeyStore::wipeExcept(QStringList keep) {
    return eraseUsers([keep](const QString& userId) { return !keep.contains(userId); });
}

QCoro::Task<> FlatSafeKeyStore::removeUser(QString userId) {
    return eraseUsers([userId](const QString& user) { return user == userId; });
}

// ---- the Secret Service

namespace {

const SecretSchema* safeKeySchema() {
    static const SecretSchema schema = {"app.talemo.SafeKey",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"safe", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

QString takeError(GError* error) {
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error) g_error_free(error);
    return text;
}

class SecretServiceSecrets : public FlatSecrets {
public:
    explicit SecretServiceSecrets(SafeKeyNames names)
        : names_(std::move(names)), profile_(profileOf(names_.prefix()).toStdString()) {}

    QCoro::Task<QMap<QString, std::optional<QString>>> entries() override {
        const std::string profile = profile_;
        const QString prefix = names_.prefix();
        // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await twice.
        auto job = [profile, prefix] {
            GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
            g_hash_table_insert(attributes, const_cast<char*>("profile"), const_cast<char*>(profile.c_str()));
            GError* error = nullptr;
            const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                              SECRET_SEARCH_LOAD_SECRETS);
            GList* items =
                secret_service_search_sync(nullptr, safeKeySchema(), attributes, flags, nullptr, &error);
            g_hash_table_unref(attributes);
            if (error) throw std::runtime_error(("secret service: " + takeError(error)).toStdString());
            QMap<QString, std::optional<QString>> out;
            for (GList* at = items; at; at = at->next) {
                auto* item = static_cast<SecretItem*>(at->data);
                GHashTable* found = secret_item_get_attributes(item);
                const auto* user = static_cast<const char*>(g_hash_table_lookup(found, "user"));
                const auto* safe = static_cast<const char*>(g_hash_table_lookup(found, "safe"));
                if (user && safe) {
                    std::optional<QString> value;
                    if (SecretValue* secret = secret_item_get_secret(item)) {
                        if (const gchar* text = secret_value_get_text(secret))
                            value = QString::fromUtf8(text);
                        secret_value_unref(secret);
                    }
                    out.insert(prefix + QString::fromUtf8(user) + u'.' + QString::fromUtf8(safe), value);
                }
                g_hash_table_unref(found);
            }
            g_list_free_full(items, g_object_unref);
            return out;
        };
        co_return co_await state::runInWorker(std::move(job));
    }

    QCoro::Task<> write(QString name, QString value) override {
        const auto parsed = names_.parse(name);
        if (!parsed) throw std::invalid_argument("secret service: not a safe key entry");
        const std::string profile = profile_;
        const std::string user = parsed->first.toStdString();
        const std::string safe = parsed->second.toStdString();
        const std::string label = ("Talemo safe key " + name).toStdString();
        // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await twice.
        auto job = [profile, user, safe, label, value] {
            QByteArray text = value.toUtf8();
            GError* error = nullptr;
            secret_password_store_sync(safeKeySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       text.constData(), nullptr, &error, "profile", profile.c_str(), "user",
                                       user.c_str(), "safe", safe.c_str(), nullptr);
            zeroBytes(text);
            if (error) throw std::runtime_error(("secret service: " + takeError(error)).toStdString());
        };
        co_await state::runInWorker(std::move(job));
    }

    QCoro::Task<> erase(QString name) override {
        const auto parsed = names_.parse(name);
        if (!parsed) co_return;  // no entry of ours can carry it
        const std::string profile = profile_;
        const std::string user = parsed->first.toStdString();
        const std::string safe = parsed->second.toStdString();
        // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await twice.
        auto job = [profile, user, safe] {
            GError* error = nullptr;
            secret_password_clear_sync(safeKeySchema(), nullptr, &error, "profile", profile.c_str(), "user",
                                       user.c_str(), "safe", safe.c_str(), nullptr);
            if (error) throw std::runtime_error(("secret service: " + takeError(error)).toStdString());
        };
        co_await state::runInWorker(std::move(job));
    }

private:
    static QString profileOf(const QString& prefix) {
        // "talemo.safe." is the default profile, "talemo.<name>.safe." a named one.
        if (prefix == QStringLiteral("talemo.safe.")) return QString();
        return prefix.mid(7, prefix.size() - 7 - 6);
    }

    SafeKeyNames names_;
    std::string profile_;
};

// ---- the sealed file

using Entries = QMap<QString, std::optional<QString>>;

Entries readEntries(const platform::DataProtection& protection, const QString& path) {
    const auto read = platform::AtomicFile::read(path);
    if (read.absent()) return {};
    if (read.failed()) throw std::runtime_error(("safe keys: " + read.error).toStdString());
    auto plain = protection.unprotect(read.data);
    if (!plain) throw std::runtime_error("safe keys: the key file does not open");
    Entries out;
    try {
        const Json value = json::parseJson(plain->toStdString());
        zeroBytes(*plain);
        if (!value.is_object()) throw std::runtime_error("not an object");
        for (const auto& [name, text] : value.items()) {
            if (text.is_string())
                out.insert(QString::fromStdString(name), QString::fromStdString(text.get<std::string>()));
        }
    } catch (const std::exception&) {
        throw std::runtime_error("safe keys: the key file is damaged");
    }
    return out;
}

void writeEntries(const platform::DataProtection& protection, const QString& path, const Entries& entries) {
    Json value = Json::object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.value()) value[it.key().toStdString()] = it.value()->toStdString();
    }
    std::string text = value.dump();
    QByteArray plain = QByteArray::fromStdString(text);
    std::fill(text.begin(), text.end(), '\0');
    const QByteArray sealed = protection.protect(plain);
    zeroBytes(plain);
    if (!platform::AtomicFile::makeFolder(QFileInfo(path).absolutePath()))
        throw std::runtime_error("safe keys: cannot create the folder");
    const QString error = platform::AtomicFile::write(path, sealed, 0600);
    if (!error.isEmpty()) throw std::runtime_error(("safe keys: " + error).toStdString());
}

class SealedFileSecrets : public FlatSecrets {
public:
    SealedFileSecrets(QString path, std::shared_ptr<const platform::DataProtection> protection)
        : path_(std::move(path)), protection_(std::move(protection)) {}

    QCoro::Task<Entries> entries() override {
        auto protection = co_await sharedProtection();
        const QString path = path_;
        // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await twice.
        auto job = [protection, path] { return readEntries(*protection, path); };
        co_return co_await platform::FileIoQueue::run(std::move(job));
    }
    QCoro::Task<> write(QString name, QString value) override {
        auto protection = co_await sharedProtection();
        const QString path = path_;
        // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await twice.
        auto job = [protection, path, name, value] {
            Entries entries = readEntries(*protection, path);
            entries.insert(name, value);
            writeEntries(*protection, path, entries);
        };
        co_await platform::FileIoQueue::run(std::move(job));
    }
    QCoro::Task<> erase(QString name) override {
        auto protection = co_await sharedProtection();
        const QString path = path_;
        // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await twice.
        auto job = [protection, path, name] {
            Entries entries = readEntries(*protection, path);
            if (entries.remove(name) == 0) return;
            writeEntries(*protection, path, entries);
        };
        co_await platform::FileIoQueue::run(std::move(job));
    }

private:
    QCoro::Task<std::shared_ptr<const platform::DataProtection>> sharedProtection() {
        if (!protection_) protection_ = co_await platform::DataProtection::shared();
        co_return std::shared_ptr<const platform::DataProtection>(protection_);
    }

    QString path_;
    std::shared_ptr<const platform::DataProtection> protection_;
};

// Chooses the Secret Service or the sealed file on first use (the probe is a D-Bus call: off the UI thread).
class PlatformSecrets : public FlatSecrets {
public:
    PlatformSecrets(SafeKeyNames names, QString filePath)
        : names_(std::move(names)), filePath_(std::move(filePath)) {}

    QCoro::Task<Entries> entries() override {
        auto chosen = co_await choose();
        co_return co_await chosen->entries();
    }
    QCoro::Task<> write(QString name, QString value) override {
        auto chosen = co_await choose();
        co_await chosen->write(name, value);
    }
    QCoro::Task<> erase(QString name) override {
        auto chosen = co_await choose();
        co_await chosen->erase(name);
    }

private:
    QCoro::Task<std::shared_ptr<FlatSecrets>> choose() {
        if (chosen_) co_return std::shared_ptr<FlatSecrets>(chosen_);
        const bool service =
            co_await state::runInWorker([] { return platform::SecureStore::serviceAvailable(); });
        if (!chosen_) {
            chosen_ = service ? openSecretServiceSecrets(names_) : openSealedFileSecrets(filePath_);
        }
        co_return std::shared_ptr<FlatSecrets>(chosen_);
    }

    SafeKeyNames names_;
    QString filePath_;
    std::shared_ptr<FlatSecrets> chosen_;
};

}  // namespace

std::shared_ptr<FlatSecrets> openSecretServiceSecrets(SafeKeyNames names) {
    return std::make_shared<SecretServiceSecrets>(std::move(names));
}

std::shared_ptr<FlatSecrets> openSealedFileSecrets(
    QString path, std::shared_ptr<const platform::DataProtection> protection) {
    return std::make_shared<SealedFileSecrets>(std::move(path), std::move(protection));
}

std::shared_ptr<SafeKeyStore> openPlatformSafeKeyStore() {
    SafeKeyNames names = SafeKeyNames::forProfile(platform::AppPaths::profile());
    const QString file = platform::AppPaths::profileFolder() + QStringLiteral("/safe-keys.sealed");
    auto secrets = std::make_shared<PlatformSecrets>(names, file);
    return std::make_shared<FlatSafeKeyStore>(std::move(secrets), std::move(names));
}

const state::Provider<std::shared_ptr<SafeKeyStore>> safeKeyStoreProvider(
    "safeKeyStoreProvider", [](state::Ref&) { return openPlatformSafeKeyStore(); });

}  // namespace talemo::safes
