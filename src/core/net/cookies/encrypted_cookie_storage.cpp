#include "core/net/cookies/encrypted_cookie_storage.h"

#include <QDir>

#include "core/logging/app_logger.h"
#include "core/net/cookies/cookie_cipher.h"
#include "core/platform/atomic_file.h"
#include "core/platform/file_io_queue.h"

namespace talemo::net {

using platform::AtomicFile;
using platform::FileIoQueue;

namespace {

bool isFileKey(const QString& key) {
    if (key.isEmpty() || key == QLatin1String(".") || key == QLatin1String("..")) return false;
    if (key.contains(QLatin1Char('/')) || key.contains(QChar(0))) return false;
    return !key.startsWith(QLatin1String(AtomicFile::tempPrefix));
}

}  // namespace

EncryptedCookieStorage::EncryptedCookieStorage(QString jarFolder, std::shared_ptr<const CookieCipher> cipher)
    : jarFolder_(std::move(jarFolder)), cipher_(std::move(cipher)) {
    QString path = jarFolder_;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    storageFolder_ = path + QStringLiteral("ie0") + QStringLiteral("_ps1/");
}

QString EncryptedCookieStorage::storageFolder() const {
    return storageFolder_;
}

QString EncryptedCookieStorage::pathOf(const QString& key) const {
    if (!isFileKey(key)) throw CookieStorageError(QStringLiteral("cookies: not a storage key: ") + key);
    return storageFolder_ + key;
}

QCoro::Task<> EncryptedCookieStorage::init() {
    const QString folder = storageFolder_;
    // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await expression twice.
    auto job = [folder] {
        if (!AtomicFile::makeFolder(folder)) return false;
        AtomicFile::sweepTemporaries(folder);
        return true;
    };
    const bool ok = co_await FileIoQueue::run(std::move(job));
    if (!ok) throw CookieStorageError(QStringLiteral("cookies: cannot create ") + folder);
}

QCoro::Task<EncryptedCookieStorage::ReadResult> EncryptedCookieStorage::read(QString key) {
    const QString path = pathOf(key);
    auto job = [path] { return AtomicFile::read(path); };
    const auto file = co_await FileIoQueue::run(std::move(job));
    ReadResult result;
    if (file.absent()) co_return result;
    if (file.failed()) {
        result.status = ReadResult::Status::failed;
        result.error = file.error;
        co_return result;
    }
    const QString content = QString::fromUtf8(file.data);
    const QLatin1String marker(prefix);
    if (content.startsWith(marker)) {
        const auto plain = cipher_->decrypt(content.mid(marker.size()));
        if (!plain) {
            logging::AppLogger::root().warning(QStringLiteral("cookies.decrypt.failed key=") + key);
            co_await setAside(key);
            co_return result;  // counts as absent
        }
        result.status = ReadResult::Status::ok;
        result.text = *plain;
        co_return result;
    }
    // A plain value of an older version: protect it at once.
    co_await write(key, content);
    result.status = ReadResult::Status::ok;
    result.text = content;
    co_return result;
}

QCoro::Task<> EncryptedCookieStorage::write(QString key, QString text) {
    const QString path = pathOf(key);
    const auto protectedText = cipher_->encrypt(text);
    const QByteArray bytes = protectedText ? (QByteArray(prefix) + protectedText->toUtf8()) : text.toUtf8();
    auto job = [path, bytes] { return AtomicFile::write(path, bytes, 0600); };
    const QString error = co_await FileIoQueue::run(std::move(job));
    if (!error.isEmpty()) throw CookieStorageError(QStringLiteral("cookies: ") + error);
}

QCoro::Task<> EncryptedCookieStorage::remove(QString key) {
    const QString path = pathOf(key);
    auto job = [path] { return AtomicFile::remove(path); };
    const QString error = co_await FileIoQueue::run(std::move(job));
    if (!error.isEmpty()) throw CookieStorageError(QStringLiteral("cookies: ") + error);
}

QCoro::Task<> EncryptedCookieStorage::setAside(QString key) {
    const QString path = pathOf(key);
    QString damaged = jarFolder_;
    damaged.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!damaged.endsWith(QLatin1Char('/'))) damaged += QLatin1Char('/');
    damaged += QStringLiteral("damaged");
    auto job = [path, damaged] { return AtomicFile::setAside(path, damaged); };
    const QString moved = co_await FileIoQueue::run(std::move(job));
    if (moved.isEmpty()) throw CookieStorageError(QStringLiteral("cookies: cannot set aside ") + path);
    logging::AppLogger::root().warning(QStringLiteral("cookies.setAside key=") + key +
                                       QStringLiteral(" to ") + moved);
}

QCoro::Task<> EncryptedCookieStorage::removeAll() {
    const QString folder = storageFolder_;
    auto job = [folder] {
        QDir dir(folder);
        return !dir.exists() || dir.removeRecursively();
    };
    const bool ok = co_await FileIoQueue::run(std::move(job));
    if (!ok) throw CookieStorageError(QStringLiteral("cookies: cannot remove ") + folder);
}

}  // namespace talemo::net
