#pragma once

// A private session bus with the test run's configuration (it activates no service), and gnome-keyring-daemon
// with a fresh login keyring unlocked by an empty password, its files in a temporary folder. The Secret
// Service libraries keep their bus connection for the process: a suite that uses it runs in a process of its
// own.

#include <gio/gio.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>

#include "core/platform/secure_store.h"
#include "run_task.h"

namespace talemo::test {

using namespace std::chrono_literals;

class KeyringSession {
public:
    ~KeyringSession() {
        stop();
        if (shared_) g_object_unref(shared_);
    }

    // An empty text when it runs; otherwise why it could not start.
    QString start() {
        if (!dir_.isValid()) return QStringLiteral("no temporary folder");
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments({QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--config-file=") + QStringLiteral(TALEMO_TEST_BUS_CONFIG),
                           QStringLiteral("--address=unix:path=") + dir_.path() + QStringLiteral("/bus")});
        bus_.start();
        if (!bus_.waitForStarted(5000)) return QStringLiteral("dbus-daemon does not start");
        QDeadlineTimer deadline(10000);
        while (!bus_.canReadLine()) {
            if (deadline.hasExpired() || bus_.state() != QProcess::Running)
                return QStringLiteral("no bus address");
            bus_.waitForReadyRead(100);
        }
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        QDir().mkpath(dir_.path() + QStringLiteral("/data"));
        QDir().mkpath(dir_.path() + QStringLiteral("/run"));
        QFile::setPermissions(dir_.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path() + QStringLiteral("/run"));
        keyring_.setProcessEnvironment(env);
        keyring_.setProgram(QStringLiteral("gnome-keyring-daemon"));
        keyring_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
        keyring_.setProcessChannelMode(QProcess::MergedChannels);
        keyring_.start();
        if (!keyring_.waitForStarted(5000)) return QStringLiteral("gnome-keyring-daemon does not start");
        keyring_.write("\n");
        keyring_.closeWriteChannel();
        const bool up =
            talemo::test::spinUntil([] { return talemo::platform::SecureStore::serviceAvailable(); }, 10s);
        if (!up) return QStringLiteral("the Secret Service did not appear on the bus");
        // The keyring library shares GDBus's session connection, which ends the process when its bus
        // closes; this bus closes at the test's end, while the keyring thread still runs.
        // The reference is kept: the shared connection lasts only as long as someone holds it.
        shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared_) g_dbus_connection_set_exit_on_close(shared_, FALSE);
        // The login collection is made on first use; wait until a value can be stored.
        const bool ready = talemo::test::spinUntil(
            [] {
                const QString error = talemo::test::runTask(talemo::platform::SecureStore::write(
                    QStringLiteral("talemo-test"), QStringLiteral("probe"), QByteArray("1")));
                return error.isEmpty();
            },
            15s);
        if (!ready) return QStringLiteral("the keyring does not store values");
        return {};
    }

    // Locks the login collection, as a screen lock does.
    bool lock() {
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("talemo-test-lock"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        call << QVariant::fromValue(QList<QDBusObjectPath>{
            QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
        const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
        QDBusConnection::disconnectFromBus(QStringLiteral("talemo-test-lock"));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    void stopKeyring() {
        if (keyring_.state() != QProcess::NotRunning) {
            keyring_.kill();
            keyring_.waitForFinished(5000);
        }
    }

    void stop() {
        stopKeyring();
        if (bus_.state() != QProcess::NotRunning) {
            bus_.kill();
            bus_.waitForFinished(5000);
        }
        if (!address_.isEmpty()) {
            if (savedBus_.isEmpty()) {
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            } else {
                qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
            }
            address_.clear();
        }
    }

private:
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QString address_;
    QByteArray savedBus_;
    GDBusConnection* shared_ = nullptr;
};

}  // namespace talemo::test
