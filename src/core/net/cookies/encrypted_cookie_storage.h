#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <stdexcept>

namespace talemo::net {

class CookieCipher;

// A cookie jar file could not be read, written or removed.
class CookieStorageError : public std::runtime_error {
public:
    explicit CookieStorageError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The file storage under one persistent cookie jar: one file per key in the jar's storage folder, each
// holding "talemoenc1:" followed by the cipher's text of the content. Writes are atomic. A file whose
// protected content cannot be decrypted reads as absent (logged) and is moved aside into the jar's
// "damaged" folder, keeping earlier copies; a file that cannot be read at all reports "failed" and stays.
// All disk work runs on the disk worker thread.
class EncryptedCookieStorage {
public:
    static constexpr const char* prefix = "talemoenc1:";

    struct ReadResult {
        enum class Status { ok, absent, failed };
        Status status = Status::absent;
        QString text;
        QString error;  // set when failed
    };

    EncryptedCookieStorage(QString jarFolder, std::shared_ptr<const CookieCipher> cipher);

    // The storage folder: the jar folder with "\" turned into "/", a final "/", "ie0_ps1" and a final "/".
    QString storageFolder() const;

    // Creates the storage folder when missing and removes temporary files of interrupted writes.
    QCoro::Task<> init();
    QCoro::Task<ReadResult> read(QString key);
    // Throws CookieStorageError when the file cannot be written.
    QCoro::Task<> write(QString key, QString text);
    QCoro::Task<> remove(QString key);
    // Moves the file aside into the damaged folder (its content could not be decoded).
    QCoro::Task<> setAside(QString key);
    // Removes the whole storage folder.
    QCoro::Task<> removeAll();

private:
    QString pathOf(const QString& key) const;

    QString jarFolder_;
    QString storageFolder_;
    std::shared_ptr<const CookieCipher> cipher_;
};

}  // namespace talemo::net
