#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace talemo::platform {

// The user's secure key-value store: the Secret Service (GNOME Keyring, KWallet's bridge, ...) reached
// through QtKeychain.
class SecureStore {
public:
    struct ReadResult {
        enum class Status { ok, absent, failed };
        Status status = Status::failed;
        QByteArray data;
        QString error;  // set when failed
    };

    // True when a Secret Service runs on the session bus or can be started by it.
    static bool serviceAvailable();

    static QCoro::Task<ReadResult> read(QString service, QString key);
    // An error text, empty on success.
    static QCoro::Task<QString> write(QString service, QString key, QByteArray data);
    // An error text, empty on success (also when there was nothing to remove).
    static QCoro::Task<QString> remove(QString service, QString key);
};

}  // namespace talemo::platform
