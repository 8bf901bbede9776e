#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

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
    // Deletes the entry; `done` gets an error text, empty on success and for an entry that was not there.
    // Without a delete of its own, a backend keeps an empty value in its place.
    virtual void remove(QString service, QString key, std::function<void(QString)> done) {
        write(std::move(service), std::move(key), QByteArray(), std::move(done));
    }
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
    // Deletes the entry: an error text, empty on success (also when there was none).
    static QCoro::Task<QString> remove(QString service, QString key);

    // Puts `backend` in the keyring library's place and returns the one it replaced (tests).
    static std::shared_ptr<SecureStoreBackend> replaceBackend(std::shared_ptr<SecureStoreBackend> backend);
};

}  // namespace talemo::platform
