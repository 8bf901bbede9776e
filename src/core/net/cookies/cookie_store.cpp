#include "core/net/cookies/cookie_store.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "core/contracts/argument_error.h"
#include "core/net/cookies/encrypted_cookie_storage.h"
#include "core/net/cookies/persistent_cookie_jar.h"
#include "core/net/rest/http_client.h"
#include "core/platform/app_paths.h"
#include "core/platform/atomic_file.h"
#include "core/platform/data_protection.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/random_hex.h"
#include "core/state/clock.h"
#include "core/state/single_flight.h"

namespace talemo::net {

using platform::AtomicFile;
using platform::FileIoQueue;

namespace {

bool isLowerHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
}

// Binds each exchange to the jar in use when its request starts.
class CookieExchange final : public HttpExchange {
public:
    explicit CookieExchange(std::shared_ptr<PersistentCookieJar> jar) : jar_(std::move(jar)) {}
    QCoro::Task<HttpHeaders> beforeSend(QUrl url) override {
        auto jar = jar_;
        const QByteArray header = co_await jar->cookieHeaderFor(url);
        HttpHeaders headers;
        if (!header.isEmpty()) headers.emplace_back("Cookie", header);
        co_return headers;
    }
    QCoro::Task<> afterResponse(QUrl url, QList<QNetworkCookie> setCookies) override {
        auto jar = jar_;
        co_await jar->saveFromResponse(url, setCookies);
    }

private:
    std::shared_ptr<PersistentCookieJar> jar_;
};

class CookieInterceptor final : public HttpInterceptor {
public:
    explicit CookieInterceptor(std::shared_ptr<SwitchingCookieJar> switching)
        : switching_(std::move(switching)) {}
    std::shared_ptr<HttpExchange> begin() override {
        return std::make_shared<CookieExchange>(switching_->current());
    }

private:
    std::shared_ptr<SwitchingCookieJar> switching_;
};

class JarCookieStore final : public CookieStore {
public:
    JarCookieStore(std::shared_ptr<CookieJarRegistry> registry, QString name,
                   std::shared_ptr<PersistentCookieJar> jar)
        : registry_(std::move(registry)),
          name_(std::move(name)),
          switching_(std::make_shared<SwitchingCookieJar>(std::move(jar))) {}

    QString jar() const override { return name_; }
    void attach(HttpClient& client) override {
        client.addInterceptor(std::make_shared<CookieInterceptor>(switching_));
    }
    bool use(const QString& name) override {
        auto jar = registry_->registered(name);
        if (!jar) return false;
        switching_->point(std::move(jar));
        name_ = name;
        return true;
    }
    QCoro::Task<bool> holdsCookiesFor(QUrl url) override {
        auto jar = switching_->current();
        const QList<QNetworkCookie> cookies = co_await jar->cookiesFor(std::move(url));
        co_return !cookies.isEmpty();
    }

private:
    std::shared_ptr<CookieJarRegistry> registry_;
    QString name_;
    std::shared_ptr<SwitchingCookieJar> switching_;
};

}  // namespace

CookieJarRegistry::CookieJarRegistry(Options options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = &state::systemClock();
    if (!options_.cipher)
        throw contracts::ArgumentError(QStringLiteral("cipher"), QStringLiteral("no cookie cipher handed in"),
                                       QString());
}

std::shared_ptr<CookieJarRegistry> CookieJarRegistry::create(Options options) {
    return std::shared_ptr<CookieJarRegistry>(new CookieJarRegistry(std::move(options)));
}

namespace {
std::shared_ptr<CookieJarRegistry>& installedRegistry() {
    static auto* registry = new std::shared_ptr<CookieJarRegistry>();
    return *registry;
}
}  // namespace

void CookieJarRegistry::installShared(std::shared_ptr<CookieJarRegistry> registry) {
    installedRegistry() = std::move(registry);
}

std::shared_ptr<CookieJarRegistry> CookieJarRegistry::shared() {
    auto registry = installedRegistry();
    if (!registry) throw std::logic_error("the cookie jar registry is used before start-up installed it");
    return registry;
}

QString CookieJarRegistry::folder() const {
    return options_.folder.isEmpty() ? platform::AppPaths::applicationFolder() : options_.folder;
}

QString CookieJarRegistry::baseJar() {
    const auto profile = platform::AppPaths::profile();
    return profile ? QStringLiteral("cookies-") + *profile : QStringLiteral("cookies");
}

bool CookieJarRegistry::isJarName(const QString& name) {
    const QString base = baseJar();
    if (name == base) return true;
    const QString stem = base + QStringLiteral("-a");
    if (name.size() != stem.size() + 8 || !name.startsWith(stem)) return false;
    for (qsizetype i = stem.size(); i < name.size(); ++i) {
        if (!isLowerHex(name.at(i))) return false;
    }
    return true;
}

QString CookieJarRegistry::newJarName() {
    return baseJar() + QStringLiteral("-a") + platform::randomHex(4);
}

QString CookieJarRegistry::jarFolder(const QString& name) const {
    return folder() + QLatin1Char('/') + name;
}

std::shared_ptr<PersistentCookieJar> CookieJarRegistry::registered(const QString& name) const {
    auto it = open_.find(name);
    return it == open_.end() ? nullptr : it->second;
}

QCoro::Task<std::shared_ptr<PersistentCookieJar>> CookieJarRegistry::openJar(QString name) {
    auto self = shared_from_this();
    if (auto jar = registered(name)) co_return jar;
    if (!isJarName(name))
        throw contracts::ArgumentError(QStringLiteral("jar"), QStringLiteral("not a jar name"), name);
    const QString folder = jarFolder(name);
    // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await expression twice.
    auto job = [folder] { return AtomicFile::makeFolder(folder); };
    const bool made = co_await FileIoQueue::run(std::move(job));
    if (!made) throw CookieStorageError(QStringLiteral("cookies: cannot create ") + folder);
    auto cipher = co_await options_.cipher();
    auto jar = std::make_shared<PersistentCookieJar>(std::make_unique<EncryptedCookieStorage>(folder, cipher),
                                                     *options_.clock);
    // Two opens of one name may overlap; the first one registered wins.
    if (auto first = registered(name)) co_return first;
    open_[name] = jar;
    co_return jar;
}

QCoro::Task<std::unique_ptr<CookieStore>> CookieJarRegistry::openStore(std::optional<QString> name) {
    auto self = shared_from_this();
    const QString jarName = name.value_or(baseJar());
    auto jar = co_await openJar(jarName);
    co_return std::make_unique<JarCookieStore>(self, jarName, std::move(jar));
}

QCoro::Task<QStringList> CookieJarRegistry::listJars() {
    auto self = shared_from_this();
    const QString root = folder();
    auto job = [root] {
        return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                                    QDir::NoSort);
    };
    const QStringList entries = co_await FileIoQueue::run(std::move(job));
    QStringList jars;
    for (const QString& entry : entries) {
        if (isJarName(entry)) jars.push_back(entry);
    }
    co_return jars;
}

QCoro::Task<> CookieJarRegistry::deleteJar(QString name) {
    auto self = shared_from_this();
    if (!isJarName(name)) co_return;
    std::shared_ptr<PersistentCookieJar> jar;
    if (auto it = open_.find(name); it != open_.end()) {
        jar = it->second;
        open_.erase(it);
    }
    if (jar) co_await jar->deleteAll();
    const QString folder = jarFolder(name);
    auto job = [folder] {
        QDir dir(folder);
        const QFileInfo info(folder);
        if (info.isSymLink()) return QFile::remove(folder);
        return !dir.exists() || dir.removeRecursively();
    };
    const bool removed = co_await FileIoQueue::run(std::move(job));
    if (!removed) throw CookieStorageError(QStringLiteral("cookies: cannot remove ") + folder);
}

QCoro::Task<std::unique_ptr<CookieStore>> openPlatformCookies(std::optional<QString> jar) {
    co_return co_await CookieJarRegistry::shared()->openStore(std::move(jar));
}

QString platformBaseJar() {
    return CookieJarRegistry::baseJar();
}

QString platformNewJarName() {
    return CookieJarRegistry::newJarName();
}

QCoro::Task<QStringList> platformListJars() {
    co_return co_await CookieJarRegistry::shared()->listJars();
}

QCoro::Task<> platformDeleteJar(QString name) {
    co_await CookieJarRegistry::shared()->deleteJar(std::move(name));
}

}  // namespace talemo::net
