#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

#include "core/platform/read_result.h"

namespace talemo::platform {

// What the secure store runs on its keyring thread: the keyring library's calls wait on the session bus,
// and on the user where the keyring asks to be unlocked. The thread has an event loop, so `done` may be
// called later, from that thread.
class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    virtual bool serviceAvailable() = 0;
    virtual void read(QString service, QString key, std::function<void(ReadResult)> done) = 0;
    // `done` gets an error text, empty on success.
    virtual void write(QString service, QString key, QByteArray data, std::function<void(QString)> done) = 0;
};

// The user's secure key-value store: the Secret Service (GNOME Keyring, KWallet's bridge, ...) reached
// through QtKeychain. Every call reaches the keyring from a thread of its own; the awaiting coroutine
// resumes on its own thread.
class SecureStore {
public:
    using ReadResult = platform::ReadResult;

    // True when a Secret Service runs on the session bus or can be started by it. Waits on the bus: for
    // workers only (the UI thread awaits checkService).
    static bool serviceAvailable();
    // serviceAvailable, asked from the keyring thread.
    static QCoro::Task<bool> checkService();

    static QCoro::Task<ReadResult> read(QString service, QString key);
    // An error text, empty on success.
    static QCoro::Task<QString> write(QString service, QString key, QByteArray data);

    // Puts `backend` in the keyring library's place and returns the one it replaced (tests).
    static std::shared_ptr<SecureStoreBackend> replaceBackend(std::shared_ptr<SecureStoreBackend> backend);
};

}  // namespace talemo::platform
