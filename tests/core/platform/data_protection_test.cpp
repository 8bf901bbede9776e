// The protection of stored values: sealing, the key file where no keyring runs, and the key in the real
// Secret Service (a private session bus with gnome-keyring-daemon, started by the test).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "../net/net_test_util.h"
#include "core/platform/data_protection.h"
#include "core/platform/secure_store.h"
#include "run_task.h"

using talemo::platform::DataProtection;
using talemo::platform::ProtectionKeyError;
using talemo::test::runTask;
using namespace std::chrono_literals;

namespace {

QByteArray keyOf(char fill) {
    return QByteArray(DataProtection::keyBytes, fill);
}

DataProtection::Options optionsIn(const QString& folder) {
    DataProtection::Options options;
    options.keyFilePath = folder + QStringLiteral("/protection.key");
    options.markerPath = folder + QStringLiteral("/protection.keyring");
    options.keychainService = QStringLiteral("talemo-test");
    options.keychainKey = QStringLiteral("protection-key");
    return options;
}

// Runs the test without any session bus, so no keyring service can be reached.
struct NoSessionBus {
    QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    NoSessionBus() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    ~NoSessionBus() {
        if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        if (!runtime.isEmpty()) qputenv("XDG_RUNTIME_DIR", runtime);
    }
};

}  // namespace

TEST(DataProtection, SealsAndOpensAndRefusesWhatItDidNotSeal) {
    const auto protection = DataProtection::withKey(keyOf('a'));
    const auto other = DataProtection::withKey(keyOf('b'));
    for (const QByteArray& plain : {QByteArray(), QByteArray("session=abc"), QByteArray(4096, '\x7f')}) {
        const QByteArray sealed = protection->protect(plain);
        EXPECT_GT(sealed.size(), plain.size());
        EXPECT_EQ(protection->unprotect(sealed), plain);
        EXPECT_NE(protection->protect(plain), sealed) << "every seal takes a fresh nonce";
        EXPECT_FALSE(other->unprotect(sealed).has_value()) << "another key";
    }
    QByteArray tampered = protection->protect("value");
    tampered[tampered.size() - 1] = static_cast<char>(tampered[tampered.size() - 1] ^ 1);
    const std::vector<QByteArray> damaged = {QByteArray(), QByteArray(10, 'x'), tampered,
                                             protection->protect("value").left(30)};
    for (const auto& value : damaged) EXPECT_FALSE(protection->unprotect(value).has_value());
}

TEST(DataProtection, KeepsTheKeyInAnOwnerOnlyFileWhereNoKeyringRuns) {
    NoSessionBus noBus;
    ASSERT_FALSE(talemo::platform::SecureStore::serviceAvailable());
    QTemporaryDir dir;
    const auto options = optionsIn(dir.path() + QStringLiteral("/profile"));
    talemo::test::LogCapture log;

    const auto first = runTask(DataProtection::open(options));
    ASSERT_TRUE(QFile::exists(options.keyFilePath));
    EXPECT_EQ(QFile::permissions(options.keyFilePath), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(QFile::exists(options.markerPath));
    const QByteArray sealed = first->protect("kept");

    // A restart finds the same key; the warning was given once.
    const auto second = runTask(DataProtection::open(options));
    EXPECT_EQ(second->unprotect(sealed), QByteArray("kept"));
    EXPECT_EQ(log.matching(QStringLiteral("protection.keyFile: no keyring service runs")).size(), 1);

    // A damaged key file is an error and is never replaced by a new key.
    QFile file(options.keyFilePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("short");
    file.close();
    EXPECT_THROW(runTask(DataProtection::open(options)), ProtectionKeyError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("short"));
}

TEST(DataProtection, AKeyKeptInTheKeyringIsNeverReplacedWhileTheKeyringIsAway) {
    NoSessionBus noBus;
    QTemporaryDir dir;
    const auto options = optionsIn(dir.path());
    QFile marker(options.markerPath);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("keyring\n");
    marker.close();
    try {
        runTask(DataProtection::open(options));
        ADD_FAILURE() << "opened without the keyring";
    } catch (const ProtectionKeyError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("not running")), -1) << e.what();
    }
    EXPECT_FALSE(QFile::exists(options.keyFilePath));
}

namespace {

// A private session bus without service activation, and gnome-keyring-daemon with a fresh login keyring
// unlocked by an empty password, its files in a temporary folder.
class KeyringSession {
public:
    ~KeyringSession() { stop(); }

    // An empty text when it runs; otherwise why it could not start.
    QString start() {
        if (!dir_.isValid()) return QStringLiteral("no temporary folder");
        const QString config = dir_.path() + QStringLiteral("/bus.conf");
        QFile conf(config);
        if (!conf.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the bus configuration");
        conf.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(dir_.path())
                       .toUtf8());
        conf.close();
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments({QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--config-file=") + config});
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
        // The login collection is made on first use; wait until a value can be stored.
        const bool ready = talemo::test::spinUntil(
            [] {
                const QString error = runTask(talemo::platform::SecureStore::write(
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
};

}  // namespace

// One test for the whole keyring story: the Secret Service library keeps its bus connection for the process.
TEST(DataProtectionKeyring, KeepsTheKeyInTheSecretServiceAndNeverReplacesAnUnreadableOne) {
    KeyringSession keyring;
    const QString why = keyring.start();
    if (!why.isEmpty()) GTEST_SKIP() << "no Secret Service for this test: " << why.toStdString();

    QTemporaryDir dir;
    const auto options = optionsIn(dir.path());
    const auto first = runTask(DataProtection::open(options), 20s);
    EXPECT_FALSE(QFile::exists(options.keyFilePath)) << "the key lives in the keyring";
    EXPECT_TRUE(QFile::exists(options.markerPath));
    const QByteArray sealed = first->protect("in the keyring");
    const auto again = runTask(DataProtection::open(options), 20s);
    EXPECT_EQ(again->unprotect(sealed), QByteArray("in the keyring"));

    // A locked keyring answers as if the key were not there: the key is still not replaced.
    ASSERT_TRUE(keyring.lock());
    EXPECT_THROW(runTask(DataProtection::open(options), 60s), ProtectionKeyError) << "locked keyring";
    EXPECT_FALSE(QFile::exists(options.keyFilePath));

    keyring.stopKeyring();
    ASSERT_TRUE(
        talemo::test::spinUntil([] { return !talemo::platform::SecureStore::serviceAvailable(); }, 10s));
    EXPECT_THROW(runTask(DataProtection::open(options), 20s), ProtectionKeyError) << "keyring not running";
    EXPECT_FALSE(QFile::exists(options.keyFilePath)) << "no key file replaces the keyring's key";
}
