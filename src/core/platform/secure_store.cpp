#include "core/platform/secure_store.h"

#include <qt6keychain/keychain.h>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <memory>

namespace talemo::platform {
namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");

template <typename JobT>
QCoro::Task<QKeychain::Error> runJob(JobT* job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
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
    const QString name = QStringLiteral("talemo-secure-store-probe");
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

QCoro::Task<SecureStore::ReadResult> SecureStore::read(QString service, QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(key);
    const QKeychain::Error error = co_await runJob(job.get());
    ReadResult result;
    result.status = ReadResult::Status::failed;
    if (error == QKeychain::NoError) {
        result.status = ReadResult::Status::ok;
        result.data = job->binaryData();
    } else if (error == QKeychain::EntryNotFound) {
        result.status = ReadResult::Status::absent;
    } else {
        result.status = ReadResult::Status::failed;
        result.error = job->errorString();
    }
    co_return result;
}

QCoro::Task<QString> SecureStore::write(QString service, QString key, QByteArray data) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(key);
    job->setBinaryData(data);
    const QKeychain::Error error = co_await runJob(job.get());
    co_return error == QKeychain::NoError ? QString() : job->errorString();
}

}  // namespace talemo::platform
