#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include "core/platform/read_result.h"

namespace talemo::platform {

// The user's secure key-value store: the Secret Service (GNOME Keyring, KWallet's bridge, ...) reached
// through QtKeychain.
class SecureStore {
public:
    using ReadResult = platform::ReadResult;

    // True when a Secret Service runs on the session bus or can be started by it.
    static bool serviceAvailable();

    static QCoro::Task<ReadResult> read(QString service, QString key);
    // An error text, empty on success.
    static QCoro::Task<QString> write(QString service, QString key, QByteArray data);
};

}  // namespace talemo::platform
