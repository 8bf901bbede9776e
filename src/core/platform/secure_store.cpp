#include "core/platform/secure_store.h"

#include <qt6keychain/keychain.h>
#include <QCoroFuture>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace talemo::platform {
namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");

// The thread the keyring is reached from, kept for the process: QtKeychain's jobs finish through its
// event loop, and the keyring library's bus connection stays with it.
class KeyringThread {
public:
    static KeyringThread& instance() {
        static auto* keyring = new KeyringThread();  // never destroyed: a job may still run at the end
        return *keyring;
    }
    void post(std::function<void()> job) {
        QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
    }

private:
    KeyringThread() {
        thread_.setObjectName(QStringLiteral("keyring"));
        thread_.start();
        context_ = new QObject();
        context_->moveToThread(&thread_);
    }

    QThread thread_;
    QObject* context_ = nullptr;
};

class KeychainBackend final : public SecureStoreBackend {
public:
    bool serviceAvailable() override { return SecureStore::serviceAvailable(); }

    void read(QString service, QString key, std::function<void(ReadResult)> done) override {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done] {
            ReadResult result;
            if (job->error() == QKeychain::NoError) {
                result.status = ReadResult::Status::ok;
                result.data = job->binaryData();
            } else if (job->error() == QKeychain::EntryNotFound) {
                result.status = ReadResult::Status::absent;
            } else {
                result.status = ReadResult::Status::failed;
                result.error = job->errorString();
            }
            done(std::move(result));
        });
        start(job);
    }

    void write(QString service, QString key, QByteArray data, std::function<void(QString)> done) override {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setBinaryData(data);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done] {
            done(job->error() == QKeychain::NoError ? QString() : job->errorString());
        });
        start(job);
    }

    void remove(QString service, QString key, std::function<void(QString)> done) override {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done] {
            const bool gone = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
            done(gone ? QString() : job->errorString());
        });
        start(job);
    }

private:
    static void start(QKeychain::Job* job) {
        job->setAutoDelete(true);  // deleted once it has told its end
        job->setInsecureFallback(false);
        job->start();
    }
};

std::shared_ptr<SecureStoreBackend>& backend() {
    static std::shared_ptr<SecureStoreBackend> current = std::make_shared<KeychainBackend>();
    return current;
}

// Starts `call` on the keyring thread with the current backend and awaits what it hands to its `done`;
// `failed` makes the answer when the call throws.
template <typename T>
QCoro::Task<T> onKeyringThread(std::function<void(SecureStoreBackend&, std::function<void(T)>)> call,
                               std::function<T(QString)> failed) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    auto done = [promise](T value) {
        promise->addResult(std::move(value));
        promise->finish();
    };
    KeyringThread::instance().post([used = backend(), call, failed, done] {
        try {
            call(*used, done);
        } catch (const std::exception& e) {
            done(failed(QString::fromUtf8(e.what())));
        } catch (...) {
            done(failed(QStringLiteral("keyring error")));
        }
    });
    co_return co_await future;
}

}  // namespace

bool SecureStore::serviceAvailable() {
    // The session bus of this moment: its address from the environment, else the user's runtime folder.
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))) {
            address = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
        }
    }
    if (address.isEmpty()) return false;
    // A connection of this probe's own: probes run on several threads at once (the keyring thread, the safes'
    // workers), and a connection shared by name would be closed by one probe while another still calls on it.
    static std::atomic<quint64> probes{0};
    const QString name = QStringLiteral("talemo-secure-store-probe-") + QString::number(++probes);
    bool available = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected() && bus.interface()) {
            QDBusConnectionInterface* iface = bus.interface();
            const auto registered = iface->isServiceRegistered(secretsService);
            if (registered.isValid() && registered.value()) {
                available = true;
            } else {
                const auto activatable = iface->activatableServiceNames();
                available = activatable.isValid() && activatable.value().contains(secretsService);
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return available;
}

QCoro::Task<bool> SecureStore::checkService() {
    auto call = [](SecureStoreBackend& store, std::function<void(bool)> done) {
        done(store.serviceAvailable());
    };
    auto failed = [](QString) { return false; };
    co_return co_await onKeyringThread<bool>(call, failed);
}

QCoro::Task<SecureStore::ReadResult> SecureStore::read(QString service, QString key) {
    auto call = [service, key](SecureStoreBackend& store, std::function<void(ReadResult)> done) {
        store.read(service, key, std::move(done));
    };
    auto failed = [](QString error) {
        ReadResult result;
        result.status = ReadResult::Status::failed;
        result.error = std::move(error);
        return result;
    };
    co_return co_await onKeyringThread<ReadResult>(call, failed);
}

QCoro::Task<QString> SecureStore::write(QString service, QString key, QByteArray data) {
    auto call = [service, key, data](SecureStoreBackend& store, std::function<void(QString)> done) {
        store.write(service, key, data, std::move(done));
    };
    auto failed = [](QString error) { return error.isEmpty() ? QStringLiteral("keyring error") : error; };
    co_return co_await onKeyringThread<QString>(call, failed);
}

QCoro::Task<QString> SecureStore::remove(QString service, QString key) {
    auto call = [service, key](SecureStoreBackend& store, std::function<void(QString)> done) {
        store.remove(service, key, std::move(done));
    };
    auto failed = [](QString error) { return error.isEmpty() ? QStringLiteral("keyring error") : error; };
    co_return co_await onKeyringThread<QString>(call, failed);
}

std::shared_ptr<SecureStoreBackend> SecureStore::replaceBackend(std::shared_ptr<SecureStoreBackend> next) {
    return std::exchange(backend(), std::move(next));
}

}  // namespace talemo::platform
