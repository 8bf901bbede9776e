// The protection of stored values: sealing, the key file where no keyring runs, and the key in the real
// Secret Service (a private session bus with gnome-keyring-daemon, started by the test).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../net/net_test_util.h"
#include "core/platform/data_protection.h"
#include "core/platform/secure_store.h"
#include "keyring_session.h"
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

// A keyring whose reads answer only once the UI loop has let them go; it notes the threads it is asked from.
class HeldKeyring final : public talemo::platform::SecureStoreBackend {
public:
    bool serviceAvailable() override {
        note();
        return true;
    }
    void read(QString service, QString key, std::function<void(talemo::platform::ReadResult)> done) override {
        note();
        // Released by a timer of the UI loop: asked from the UI thread, the read would wait here in vain.
        const bool released = gate.tryAcquire(1, 10000);
        talemo::platform::ReadResult result;
        std::lock_guard lock(mutex);
        if (!released) {
            result.status = talemo::platform::ReadResult::Status::failed;
            result.error = QStringLiteral("never released");
        } else if (const auto it = entries.find(service + u'/' + key); it != entries.end()) {
            result.status = talemo::platform::ReadResult::Status::ok;
            result.data = it->second;
        }
        done(result);
    }
    void write(QString service, QString key, QByteArray data, std::function<void(QString)> done) override {
        note();
        {
            std::lock_guard lock(mutex);
            entries[service + u'/' + key] = data;
        }
        done(QString());
    }
    std::vector<QThread*> callers() {
        std::lock_guard lock(mutex);
        return callers_;
    }

    QSemaphore gate;
    std::mutex mutex;
    std::map<QString, QByteArray> entries;

private:
    void note() {
        std::lock_guard lock(mutex);
        callers_.push_back(QThread::currentThread());
    }
    std::vector<QThread*> callers_;
};

struct KeyringInPlace {
    std::shared_ptr<talemo::platform::SecureStoreBackend> replaced;
    explicit KeyringInPlace(std::shared_ptr<talemo::platform::SecureStoreBackend> keyring)
        : replaced(talemo::platform::SecureStore::replaceBackend(std::move(keyring))) {}
    ~KeyringInPlace() { talemo::platform::SecureStore::replaceBackend(replaced); }
};

}  // namespace

TEST(DataProtection, AsksTheKeyringFromAThreadOfItsOwnWhileTheUiLoopGoesOn) {
    auto keyring = std::make_shared<HeldKeyring>();
    KeyringInPlace inPlace(keyring);
    QTemporaryDir dir;
    const auto options = optionsIn(dir.path());

    // A new key goes to the keyring; a restart reads it back from there.
    QByteArray sealed;
    for (const bool restart : {false, true}) {
        QTimer::singleShot(20, [keyring] { keyring->gate.release(); });
        const auto protection = runTask(DataProtection::open(options), 20s);
        ASSERT_TRUE(protection) << "restart " << restart;
        if (!restart) {
            sealed = protection->protect("kept in the keyring");
        } else {
            EXPECT_EQ(protection->unprotect(sealed), QByteArray("kept in the keyring"));
        }
    }
    EXPECT_FALSE(QFile::exists(options.keyFilePath)) << "the key lives in the keyring";
    EXPECT_TRUE(QFile::exists(options.markerPath));
    EXPECT_EQ(keyring->entries.size(), 1U);
    const auto callers = keyring->callers();
    EXPECT_GE(callers.size(), 5U) << "checks, reads and the write";
    for (QThread* caller : callers) EXPECT_NE(caller, QThread::currentThread()) << "asked from the UI thread";
}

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

// The keyring probe runs on the keyring thread and on the safes' workers at once: each probe answers, none
// closes the connection another still calls on.
TEST(DataProtection, KeyringProbesOnSeveralThreadsAtOnceEachAnswer) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    const bool alone = talemo::platform::SecureStore::serviceAvailable();
    std::atomic<int> answered{0}, same{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                if (talemo::platform::SecureStore::serviceAvailable() == alone) ++same;
                ++answered;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered.load(), 90);
    EXPECT_EQ(same.load(), 90) << "a probe answered otherwise than alone";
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

using talemo::test::KeyringSession;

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
