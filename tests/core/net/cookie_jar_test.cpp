// Cookie jars: the file layout and its protection, persistence across restarts and crashes, RFC 6265
// matching, damaged and unreadable files, jar names and the registry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "core/net/cookies/cookie_store.h"
#include "core/net/cookies/encrypted_cookie_storage.h"
#include "core/net/cookies/persistent_cookie_jar.h"
#include "core/net/cookies/protected_cookie_cipher.h"
#include "core/platform/app_paths.h"
#include "core/platform/data_protection.h"
#include "net_test_util.h"
#include "run_task.h"

using talemo::net::CookieJarRegistry;
using talemo::net::EncryptedCookieStorage;
using talemo::net::PersistentCookieJar;
using talemo::test::runTask;
using namespace std::chrono_literals;

namespace {

const QByteArray testKey(talemo::platform::DataProtection::keyBytes, '\x11');

std::shared_ptr<const talemo::net::CookieCipher> cipherFor(const QByteArray& key) {
    return std::make_shared<talemo::net::ProtectedCookieCipher>(
        talemo::platform::DataProtection::withKey(key));
}

std::shared_ptr<CookieJarRegistry> registryOn(const QString& folder, const QByteArray& key = testKey) {
    CookieJarRegistry::Options options;
    options.folder = folder;
    auto cipher = cipherFor(key);
    options.cipher = [cipher]() -> QCoro::Task<std::shared_ptr<const talemo::net::CookieCipher>> {
        co_return cipher;
    };
    return CookieJarRegistry::create(std::move(options));
}

QList<QNetworkCookie> parse(const char* setCookie) {
    return QNetworkCookie::parseCookies(QByteArray(setCookie));
}

QStringList namesFor(const std::shared_ptr<PersistentCookieJar>& jar, const char* url) {
    QStringList names;
    for (const auto& c : runTask(jar->cookiesFor(QUrl(QString::fromLatin1(url))))) {
        names.push_back(QString::fromUtf8(c.name() + "=" + c.value()));
    }
    return names;
}

QString storageOf(const QString& folder, const QString& jar) {
    return folder + QLatin1Char('/') + jar + QStringLiteral("/ie0_ps1/");
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const char* const apiUrl = "http://api.example.test/api/auth/login";

}  // namespace

TEST(CookieJar, KeepsCookiesInProtectedFilesAcrossARestart) {
    QTemporaryDir dir;
    {
        auto jar = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
        runTask(jar->saveFromResponse(QUrl(QString::fromLatin1(apiUrl)),
                                      parse("session=s3cr3t; Path=/api/auth; HttpOnly; Max-Age=3600")));
        runTask(jar->saveFromResponse(QUrl(QString::fromLatin1(apiUrl)),
                                      parse("pref=dark; Domain=example.test; Path=/")));
    }
    const QString storage = storageOf(dir.path(), QStringLiteral("cookies"));
    for (const char* file : {".index", ".domains", "api.example.test"}) {
        const QByteArray content = readAll(storage + QLatin1String(file));
        EXPECT_TRUE(content.startsWith("talemoenc1:")) << file;
        EXPECT_EQ(content.indexOf("s3cr3t"), -1) << file;
        EXPECT_EQ(content.indexOf("example"), -1) << file;
    }

    auto reopened = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
    EXPECT_EQ(namesFor(reopened, "http://api.example.test/api/auth/refresh"),
              (QStringList{QStringLiteral("session=s3cr3t"), QStringLiteral("pref=dark")}));
    EXPECT_EQ(namesFor(reopened, "http://api.example.test/api/media/upload"),
              QStringList{QStringLiteral("pref=dark")});
    EXPECT_EQ(namesFor(reopened, "http://cdn.example.test/x"), QStringList{QStringLiteral("pref=dark")});
    EXPECT_TRUE(namesFor(reopened, "http://example.org/api/auth/refresh").isEmpty());

    // Another user's key reads nothing (and the file is set aside, not lost).
    talemo::test::LogCapture log;
    auto stranger =
        runTask(registryOn(dir.path(), QByteArray(32, '\x22'))->openJar(QStringLiteral("cookies")));
    EXPECT_TRUE(namesFor(stranger, "http://api.example.test/api/auth/refresh").isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("cookies.decrypt.failed key=.domains")));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/cookies/damaged/.domains.1")));
}

TEST(CookieJar, TakesCookiesOnlyForTheRequestsOwnDomain) {
    QTemporaryDir dir;
    auto jar = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
    talemo::test::LogCapture log;
    const QUrl url(QString::fromLatin1(apiUrl));
    runTask(jar->saveFromResponse(url, parse("evil=1; Domain=evil.test; Path=/")));
    runTask(jar->saveFromResponse(url, parse("tld=1; Domain=test; Path=/")));
    runTask(jar->saveFromResponse(url, parse("sub=1; Domain=other.api.example.test; Path=/")));
    runTask(jar->saveFromResponse(url, parse("parent=1; Domain=.example.test; Path=/")));
    runTask(jar->saveFromResponse(QUrl(QStringLiteral("http://127.0.0.1:8787/api/x")),
                                  parse("ip=1; Domain=0.0.1; Path=/")));
    EXPECT_EQ(namesFor(jar, "http://api.example.test/"), QStringList{QStringLiteral("parent=1")});
    EXPECT_TRUE(namesFor(jar, "http://evil.test/").isEmpty());
    EXPECT_TRUE(namesFor(jar, "http://other.api.example.test.evil.test/").isEmpty());
    EXPECT_TRUE(namesFor(jar, "http://127.0.0.1:8787/").isEmpty());
    EXPECT_EQ(log.matching(QStringLiteral("cookies.refused")).size(), 4);

    // Host cookies go to their host only; secure cookies only over https; the path must match.
    runTask(jar->saveFromResponse(url, parse("host=1")));
    runTask(jar->saveFromResponse(url, parse("tls=1; Secure; Path=/")));
    EXPECT_EQ(namesFor(jar, "http://api.example.test/api/auth/refresh"),
              (QStringList{QStringLiteral("host=1"), QStringLiteral("parent=1")}));
    EXPECT_TRUE(namesFor(jar, "http://api.example.test/api/authx").contains(QStringLiteral("parent=1")));
    EXPECT_FALSE(namesFor(jar, "http://api.example.test/api/authx").contains(QStringLiteral("host=1")));
    EXPECT_TRUE(namesFor(jar, "https://api.example.test/").contains(QStringLiteral("tls=1")));
    EXPECT_FALSE(namesFor(jar, "http://cdn.example.test/").contains(QStringLiteral("host=1")));
}

TEST(CookieJar, AnExpiredCookieRemovesTheStoredOneOnDiskToo) {
    QTemporaryDir dir;
    const QUrl url(QString::fromLatin1(apiUrl));
    {
        auto jar = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
        runTask(jar->saveFromResponse(url, parse("session=abc; Path=/api/auth; Max-Age=3600")));
        runTask(jar->saveFromResponse(url, parse("keep=1; Path=/api/auth")));
        runTask(jar->saveFromResponse(url, parse("session=; Path=/api/auth; Max-Age=0")));
        EXPECT_EQ(namesFor(jar, "http://api.example.test/api/auth/x"), QStringList{QStringLiteral("keep=1")});
    }
    auto reopened = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
    EXPECT_EQ(namesFor(reopened, "http://api.example.test/api/auth/x"),
              QStringList{QStringLiteral("keep=1")});
}

TEST(CookieJar, RewritesPlainFilesProtectedAndSetsDamagedOnesAside) {
    QTemporaryDir dir;
    const QString storage = storageOf(dir.path(), QStringLiteral("cookies"));
    writeFile(storage + QStringLiteral(".index"), "[\"api.example.test\"]");
    writeFile(storage + QStringLiteral("api.example.test"),
              "{\"/api/auth\":{\"old\":\"old=1; path=/api/auth;_crt=1700000000\"}}");
    {
        auto jar = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
        EXPECT_EQ(namesFor(jar, "http://api.example.test/api/auth/refresh"),
                  QStringList{QStringLiteral("old=1")});
    }
    EXPECT_TRUE(readAll(storage + QStringLiteral(".index")).startsWith("talemoenc1:"));
    EXPECT_TRUE(readAll(storage + QStringLiteral("api.example.test")).startsWith("talemoenc1:"));

    // An index that is not JSON is set aside; the host file is then ignored until the host saves again.
    writeFile(storage + QStringLiteral(".index"), "not json");
    auto jar = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
    EXPECT_TRUE(namesFor(jar, "http://api.example.test/api/auth/refresh").isEmpty());
    // Kept, still protected (a plain file is protected as soon as it is read).
    EXPECT_TRUE(readAll(dir.path() + QStringLiteral("/cookies/damaged/.index.1")).startsWith("talemoenc1:"));

    // A damaged host file fails the request that needed it once, and is kept aside.
    writeFile(storage + QStringLiteral(".index"), "[\"cdn.example.test\"]");
    writeFile(storage + QStringLiteral("cdn.example.test"), "{\"/\": 5}");
    auto again = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
    EXPECT_THROW(runTask(again->cookiesFor(QUrl(QStringLiteral("http://cdn.example.test/")))),
                 std::exception);
    EXPECT_TRUE(namesFor(again, "http://cdn.example.test/").isEmpty());
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/cookies/damaged/cdn.example.test.1")));
}

TEST(CookieJar, AFileThatCannotBeReadIsNeverOverwritten) {
    QTemporaryDir dir;
    const QString storage = storageOf(dir.path(), QStringLiteral("cookies"));
    const QUrl url(QString::fromLatin1(apiUrl));
    {
        auto jar = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
        runTask(jar->saveFromResponse(url, parse("session=abc; Path=/api/auth")));
    }
    // The host file cannot be read now (here: a folder stands where it was; permissions do not stop root).
    const QString hostFile = storage + QStringLiteral("api.example.test");
    const QByteArray saved = readAll(hostFile);
    ASSERT_TRUE(QFile::rename(hostFile, storage + QStringLiteral("kept")));
    ASSERT_TRUE(QDir().mkdir(hostFile));

    auto jar = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
    EXPECT_THROW(runTask(jar->cookiesFor(url)), talemo::net::CookieStorageError);
    EXPECT_THROW(runTask(jar->saveFromResponse(url, parse("other=1; Path=/api/auth"))),
                 talemo::net::CookieStorageError);
    EXPECT_TRUE(QFileInfo(hostFile).isDir()) << "left as it was";

    // Once it can be read again, the next request reads it: nothing was lost.
    ASSERT_TRUE(QDir().rmdir(hostFile));
    ASSERT_TRUE(QFile::rename(storage + QStringLiteral("kept"), hostFile));
    EXPECT_EQ(readAll(hostFile), saved);
    EXPECT_EQ(namesFor(jar, "http://api.example.test/api/auth/refresh"),
              QStringList{QStringLiteral("session=abc")});
}

// Writes sessions until it is killed (started by the next test in a process of its own).
TEST(CookieJarCrash, DISABLED_WritesUntilKilled) {
    const QString folder = qEnvironmentVariable("TALEMO_CRASH_FOLDER");
    if (folder.isEmpty()) GTEST_SKIP();
    auto jar = runTask(registryOn(folder)->openJar(QStringLiteral("cookies")));
    for (int i = 1;; ++i) {
        const QByteArray header = "session=v" + QByteArray::number(i) + "; Path=/api/auth; Max-Age=3600";
        runTask(jar->saveFromResponse(QUrl(QString::fromLatin1(apiUrl)), parse(header.constData())));
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
}

TEST(CookieJarCrash, AWriteInterruptedByAKillLosesNoSession) {
    QTemporaryDir dir;
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALEMO_CRASH_FOLDER"), dir.path());
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=CookieJarCrash.DISABLED_WritesUntilKilled"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    int saved = 0;
    QByteArray out;
    ASSERT_TRUE(talemo::test::spinUntil(
        [&] {
            writer.waitForReadyRead(50);
            out += writer.readAllStandardOutput();
            saved = static_cast<int>(out.count("saved "));
            return saved >= 30 || writer.state() != QProcess::Running;
        },
        60s));
    ASSERT_EQ(writer.state(), QProcess::Running) << out.toStdString();
    writer.kill();  // SIGKILL, in the middle of whatever it was writing
    writer.waitForFinished(10000);

    // A leftover of an unfinished write, as a crash during the write leaves it.
    const QString storage = storageOf(dir.path(), QStringLiteral("cookies"));
    writeFile(storage + QStringLiteral(".tmp-api.example.test-0123456789ab"), "talemoenc1:trunc");

    auto jar = runTask(registryOn(dir.path())->openJar(QStringLiteral("cookies")));
    const QStringList names = namesFor(jar, "http://api.example.test/api/auth/refresh");
    ASSERT_EQ(names.size(), 1) << out.toStdString();
    const int version = names[0].mid(QStringLiteral("session=v").size()).toInt();
    EXPECT_GE(version, saved) << "the session is the last or a later completed write";
    EXPECT_TRUE(QDir(storage).entryList({QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(CookieJarRegistry, NamesOpensListsAndDeletesJarsOfThisProfile) {
    QTemporaryDir dir;
    qputenv("TALEMO_PROFILE", "work");
    auto registry = registryOn(dir.path());
    EXPECT_EQ(CookieJarRegistry::baseJar(), QStringLiteral("cookies-work"));
    const QString fresh = CookieJarRegistry::newJarName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^cookies-work-a[0-9a-f]{8}$")).match(fresh).hasMatch());
    for (const char* valid : {"cookies-work", "cookies-work-a0123abcd"}) {
        EXPECT_TRUE(CookieJarRegistry::isJarName(QString::fromLatin1(valid))) << valid;
    }
    for (const char* invalid :
         {"cookies", "cookies-a0123abcd", "cookies-work-a0123ABCD", "cookies-work-a0123abc", "cookies-workx",
          "cookies-work-a0123abcd0", "../cookies-work"}) {
        EXPECT_FALSE(CookieJarRegistry::isJarName(QString::fromLatin1(invalid))) << invalid;
    }
    EXPECT_THROW(runTask(registry->openJar(QStringLiteral("cookies"))), std::invalid_argument);

    auto first = runTask(registry->openJar(fresh));
    EXPECT_EQ(runTask(registry->openJar(fresh)), first) << "one instance per name";
    runTask(first->saveFromResponse(QUrl(QString::fromLatin1(apiUrl)), parse("session=1; Path=/")));
    runTask(registry->openJar(QStringLiteral("cookies-work")));
    QDir().mkpath(dir.path() + QStringLiteral("/cookies"));            // another profile's jar
    QDir().mkpath(dir.path() + QStringLiteral("/cookies-a0123abcd"));  // likewise
    QStringList listed = runTask(registry->listJars());
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("cookies-work"), fresh}));

    auto store = runTask(registry->openStore());
    EXPECT_EQ(store->jar(), QStringLiteral("cookies-work"));
    EXPECT_FALSE(store->use(QStringLiteral("cookies-work-affffffff"))) << "never opened";
    EXPECT_EQ(store->jar(), QStringLiteral("cookies-work"));
    EXPECT_TRUE(store->use(fresh));
    EXPECT_EQ(store->jar(), fresh);

    runTask(registry->deleteJar(QStringLiteral("cookies")));  // not a jar of this profile: nothing happens
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/cookies")).exists());
    runTask(registry->deleteJar(fresh));
    EXPECT_FALSE(QDir(dir.path() + QLatin1Char('/') + fresh).exists());
    EXPECT_TRUE(namesFor(first, "http://api.example.test/").isEmpty()) << "the old instance is emptied";
    auto reopened = runTask(registry->openJar(fresh));
    EXPECT_NE(reopened, first);
    EXPECT_TRUE(namesFor(reopened, "http://api.example.test/").isEmpty());
    qunsetenv("TALEMO_PROFILE");
}

TEST(CookieCipher, RoundTripsTextAndGivesNothingForBadText) {
    const talemo::net::ProtectedCookieCipher cipher(talemo::platform::DataProtection::withKey(
        QByteArray(talemo::platform::DataProtection::keyBytes, 'c')));
    const talemo::net::ProtectedCookieCipher stranger(talemo::platform::DataProtection::withKey(
        QByteArray(talemo::platform::DataProtection::keyBytes, 'd')));
    for (const QString& text :
         {QString(), QStringLiteral("{\"/\":{}}"), QString::fromUtf8("Привет, мир 👋🏽")}) {
        const auto sealed = cipher.encrypt(text);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_FALSE(sealed->isEmpty());
        EXPECT_EQ(cipher.decrypt(*sealed), text);
        EXPECT_FALSE(stranger.decrypt(*sealed).has_value());
    }
    const QString random = QString::fromLatin1(QByteArray(48, '\x42').toBase64());
    for (const QString& bad :
         {QStringLiteral("not base64 at all!"), random, QString::fromUtf8("ключ"), QString()}) {
        EXPECT_FALSE(cipher.decrypt(bad).has_value()) << bad.toStdString();
    }
}

// The process's one protection and one cookie cipher are opened once and handed out again after: a second
// ask gets the same objects (it never opens the key again).
TEST(CookieCipher, TheProcessCipherAndItsProtectionAreOpenedOnceAndKept) {
    QTemporaryDir dir;
    talemo::platform::AppPaths::setApplicationFolderOverride(dir.path());
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // no keyring: the key lives in a file of the folder
    const auto protection = runTask(talemo::platform::DataProtection::shared());
    ASSERT_TRUE(protection);
    EXPECT_EQ(runTask(talemo::platform::DataProtection::shared()), protection);
    EXPECT_EQ(runTask(talemo::platform::DataProtection::shared()), protection);
    const auto ciphers = talemo::net::protectedCookieCiphers();
    const auto cipher = runTask(ciphers());
    ASSERT_TRUE(cipher);
    EXPECT_EQ(runTask(ciphers()), cipher);
    EXPECT_EQ(runTask(ciphers()), cipher);
    if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    talemo::platform::AppPaths::setApplicationFolderOverride(QString());
}
