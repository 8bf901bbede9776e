#include "core/net/cookies/persistent_cookie_jar.h"

#include <QDateTime>
#include <algorithm>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/net/cookies/encrypted_cookie_storage.h"
#include "core/state/clock.h"
#include "core/state/single_flight.h"

namespace talemo::net {
namespace {

const QString domainsKey = QStringLiteral(".domains");
const QString indexKey = QStringLiteral(".index");

QString hostOf(const QUrl& url) {
    return url.host(QUrl::FullyEncoded).toLower();
}

QString pathOf(const QUrl& url) {
    const QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

bool isSecureScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("wss");
}

struct Candidate {
    const StoredCookie* cookie;
    qsizetype pathLength;
};

void collect(const CookiesByPath& byPath, const QString& requestPath, bool secure, std::int64_t nowMs,
             std::vector<Candidate>& out) {
    for (const auto& [path, byName] : byPath) {
        if (!CookieStoreIo::pathMatches(requestPath, path)) continue;
        for (const auto& [name, cookie] : byName) {
            if (cookie.expiredAt(nowMs)) continue;
            if (cookie.cookie.isSecure() && !secure) continue;
            out.push_back({&cookie, path.size()});
        }
    }
}

// The decoded content of a file (empty content gives an empty value); none when it cannot be decoded.
template <typename Decode>
auto decoded(const QString& text, Decode decode) -> std::optional<decltype(decode(text))> {
    using T = decltype(decode(text));
    if (text.isEmpty()) return T();
    try {
        return decode(text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

void throwReadFailure(const QString& key, const QString& error) {
    throw CookieStorageError(QStringLiteral("cookies: cannot read ") + key + QStringLiteral(": ") + error);
}

}  // namespace

PersistentCookieJar::PersistentCookieJar(std::unique_ptr<EncryptedCookieStorage> storage, state::Clock& clock)
    : storage_(std::move(storage)),
      clock_(clock),
      initialising_(std::make_unique<state::SingleFlight<bool>>()) {}

PersistentCookieJar::~PersistentCookieJar() = default;

QCoro::Task<> PersistentCookieJar::ensureInitialised() {
    if (initialised_) co_return;
    auto self = shared_from_this();
    // A named lambda: GCC 12 destroys the captures of a lambda written inside a co_await expression twice.
    auto job = [self] { return self->initialise(); };
    co_await initialising_->run(std::move(job));
}

QCoro::Task<bool> PersistentCookieJar::initialise() {
    auto self = shared_from_this();
    co_await storage_->init();

    const auto domains = co_await storage_->read(domainsKey);
    if (domains.status == EncryptedCookieStorage::ReadResult::Status::failed)
        throwReadFailure(domainsKey, domains.error);
    const auto index = co_await storage_->read(indexKey);
    if (index.status == EncryptedCookieStorage::ReadResult::Status::failed)
        throwReadFailure(indexKey, index.error);

    // A file that cannot be decoded is set aside and the jar goes on without it.
    auto domainCookies = decoded(domains.text, CookieStoreIo::decodeDomains);
    if (!domainCookies) co_await storage_->setAside(domainsKey);
    auto hosts = decoded(index.text, CookieStoreIo::decodeIndex);
    if (!hosts) co_await storage_->setAside(indexKey);
    domainCookies_ = domainCookies.value_or(std::map<QString, CookiesByPath>());
    index_ = hosts.value_or(QStringList());
    initialised_ = true;
    co_return true;
}

QCoro::Task<> PersistentCookieJar::ensureHostLoaded(QString host) {
    auto self = shared_from_this();
    co_await ensureInitialised();
    if (loadedHosts_.contains(host)) co_return;
    if (!index_.contains(host) || !CookieStoreIo::isStorableHost(host)) {
        loadedHosts_.insert(host);
        co_return;
    }
    auto& flight = hostLoads_[host];
    if (!flight) flight = std::make_unique<state::SingleFlight<bool>>();
    auto job = [self, host] { return self->loadHost(host); };
    co_await flight->run(std::move(job));
}

QCoro::Task<bool> PersistentCookieJar::loadHost(QString host) {
    auto self = shared_from_this();
    const auto file = co_await storage_->read(host);
    if (loadedHosts_.contains(host)) co_return true;
    if (file.status == EncryptedCookieStorage::ReadResult::Status::failed) throwReadFailure(host, file.error);
    auto cookies = decoded(file.text, CookieStoreIo::decodeCookies);
    if (!cookies) {
        co_await storage_->setAside(host);
        loadedHosts_.insert(host);
        throw CookieStorageError(QStringLiteral("cookies: the file of ") + host +
                                 QStringLiteral(" was damaged"));
    }
    // Cookies that arrived while the file was read are newer than the file's.
    CookiesByPath& held = hostCookies_[host];
    for (auto& [path, byName] : *cookies) {
        for (auto& [name, cookie] : byName) held[path].try_emplace(name, std::move(cookie));
    }
    loadedHosts_.insert(host);
    co_return true;
}

QCoro::Task<QList<QNetworkCookie>> PersistentCookieJar::cookiesFor(QUrl url) {
    auto self = shared_from_this();
    const QString host = hostOf(url);
    co_await ensureHostLoaded(host);
    const std::int64_t nowMs = clock_.wallNowMs();
    const QString requestPath = pathOf(url);
    const bool secure = isSecureScheme(url);
    std::vector<Candidate> found;
    if (auto it = hostCookies_.find(host); it != hostCookies_.end())
        collect(it->second, requestPath, secure, nowMs, found);
    for (const auto& [domain, byPath] : domainCookies_) {
        if (CookieStoreIo::domainMatches(host, domain)) collect(byPath, requestPath, secure, nowMs, found);
    }
    // Longer paths first, then older cookies first (RFC 6265 5.4).
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.pathLength != b.pathLength) return a.pathLength > b.pathLength;
        return a.cookie->createdSec < b.cookie->createdSec;
    });
    QList<QNetworkCookie> out;
    for (const auto& candidate : found) out.push_back(candidate.cookie->cookie);
    co_return out;
}

QCoro::Task<QByteArray> PersistentCookieJar::cookieHeaderFor(QUrl url) {
    const QList<QNetworkCookie> cookies = co_await cookiesFor(url);
    QByteArray header;
    for (const auto& cookie : cookies) {
        if (!header.isEmpty()) header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    co_return header;
}

QCoro::Task<> PersistentCookieJar::saveFromResponse(QUrl url, QList<QNetworkCookie> cookies) {
    if (cookies.isEmpty()) co_return;
    auto self = shared_from_this();
    const QString host = hostOf(url);
    co_await ensureHostLoaded(host);

    const std::int64_t nowMs = clock_.wallNowMs();
    const std::int64_t nowSec = nowMs / 1000;
    bool anyHostCookie = false;
    bool anyDomainCookie = false;
    for (const QNetworkCookie& incoming : cookies) {
        if (incoming.name().isEmpty()) continue;
        QString domain = incoming.domain().toLower();
        if (domain.startsWith(QLatin1Char('.'))) domain.remove(0, 1);
        const bool isDomainCookie = !domain.isEmpty();
        if (isDomainCookie) {
            // Only the request's own host, or a domain it belongs to, may be named.
            const bool bareLabel = !domain.contains(QLatin1Char('.')) && domain != host;
            if (bareLabel || !CookieStoreIo::domainMatches(host, domain)) {
                logging::AppLogger::root().warning(QStringLiteral("cookies.refused domain=") + domain +
                                                   QStringLiteral(" host=") + host);
                continue;
            }
        }
        StoredCookie stored{incoming, nowSec};
        const QString path =
            incoming.path().isEmpty() ? CookieStoreIo::defaultPath(pathOf(url)) : incoming.path();
        stored.cookie.setPath(path);
        CookiesByPath& target = isDomainCookie ? domainCookies_[domain] : hostCookies_[host];
        auto& byName = target[path];
        const QString name = QString::fromUtf8(incoming.name());
        if (stored.expiredAt(nowMs)) {
            byName.erase(name);
        } else {
            byName[name] = std::move(stored);
        }
        (isDomainCookie ? anyDomainCookie : anyHostCookie) = true;
    }
    if (!anyHostCookie && !anyDomainCookie) co_return;

    if (!index_.contains(host)) {
        index_.push_back(host);
        co_await storage_->write(indexKey, CookieStoreIo::encodeIndex(index_));
    }
    if (anyHostCookie) {
        if (!CookieStoreIo::isStorableHost(host)) {
            throw CookieStorageError(QStringLiteral("cookies: the host name cannot name a file: ") + host);
        }
        co_await storage_->write(host, CookieStoreIo::encodeCookies(hostCookies_[host], clock_.wallNowMs()));
    }
    if (anyDomainCookie) {
        co_await storage_->write(domainsKey,
                                 CookieStoreIo::encodeDomains(domainCookies_, clock_.wallNowMs()));
    }
}

QCoro::Task<> PersistentCookieJar::deleteAll() {
    auto self = shared_from_this();
    domainCookies_.clear();
    hostCookies_.clear();
    index_.clear();
    loadedHosts_.clear();
    initialised_ = false;
    co_await storage_->removeAll();
}

}  // namespace talemo::net
