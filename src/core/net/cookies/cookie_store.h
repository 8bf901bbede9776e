#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace talemo::state {
class Clock;
}

namespace talemo::net {

class CookieCipher;
class HttpClient;
class PersistentCookieJar;
class CookieJarRegistry;

// What the REST client holds: the name of the jar in use, the hook into its HTTP client, and the switch to
// another jar that is already open.
class CookieStore {
public:
    virtual ~CookieStore() = default;
    virtual QString jar() const = 0;
    // Adds the cookie interceptor to the client: each request carries the cookies of the jar in use when it
    // starts, and its response's Set-Cookie headers (whatever its status) are saved into that same jar.
    virtual void attach(HttpClient& client) = 0;
    // Points the store at the named jar when it is open already; false (and no change) otherwise.
    virtual bool use(const QString& name) = 0;
    // Whether a request to `url` would carry a cookie of the jar in use.
    virtual QCoro::Task<bool> holdsCookiesFor(QUrl url) = 0;
};

// The switching jar behind a CookieStore: it refers to one persistent jar at a time; the reference can be
// replaced without touching the HTTP client.
class SwitchingCookieJar {
public:
    explicit SwitchingCookieJar(std::shared_ptr<PersistentCookieJar> jar) : jar_(std::move(jar)) {}
    std::shared_ptr<PersistentCookieJar> current() const { return jar_; }
    void point(std::shared_ptr<PersistentCookieJar> jar) { jar_ = std::move(jar); }

private:
    std::shared_ptr<PersistentCookieJar> jar_;
};

// The open jars of one application folder: a jar is opened at most once and shared by everyone who opens
// it. Jar folders live directly in the application folder; their names are the profile's base name
// ("cookies", or "cookies-" and the profile) or the base followed by "-a" and 8 lowercase hex digits.
class CookieJarRegistry : public std::enable_shared_from_this<CookieJarRegistry> {
public:
    using CipherSource = std::function<QCoro::Task<std::shared_ptr<const CookieCipher>>()>;
    struct Options {
        QString folder;       // the application folder; AppPaths::applicationFolder() when empty
        CipherSource cipher;  // required: start-up hands in the protected cipher (protected_cookie_cipher.h)
        state::Clock* clock = nullptr;
    };

    // The process-wide registry on the application folder, installed by the application's start-up;
    // throws std::logic_error before that.
    static std::shared_ptr<CookieJarRegistry> shared();
    static void installShared(std::shared_ptr<CookieJarRegistry> registry);
    static std::shared_ptr<CookieJarRegistry> create(Options options);

    QString folder() const;
    // Throws ProfileNameError when TALEMO_PROFILE is not a valid profile name.
    static QString baseJar();
    static bool isJarName(const QString& name);
    static QString newJarName();

    // Opens the named jar or returns the open one; throws contracts::ArgumentError ("jar") for a name that
    // is not a jar name of this profile.
    QCoro::Task<std::shared_ptr<PersistentCookieJar>> openJar(QString name);
    std::shared_ptr<PersistentCookieJar> registered(const QString& name) const;
    // A new store on the named jar, or the base jar.
    QCoro::Task<std::unique_ptr<CookieStore>> openStore(std::optional<QString> name = std::nullopt);
    QCoro::Task<QStringList> listJars();
    QCoro::Task<> deleteJar(QString name);

private:
    explicit CookieJarRegistry(Options options);
    QString jarFolder(const QString& name) const;

    Options options_;
    std::map<QString, std::shared_ptr<PersistentCookieJar>> open_;
};

// The top-level functions over the process-wide registry.
QCoro::Task<std::unique_ptr<CookieStore>> openPlatformCookies(std::optional<QString> jar = std::nullopt);
QString platformBaseJar();
QString platformNewJarName();
QCoro::Task<QStringList> platformListJars();
QCoro::Task<> platformDeleteJar(QString name);

}  // namespace talemo::net
