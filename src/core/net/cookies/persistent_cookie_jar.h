#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkCookie>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>
#include <memory>

#include "core/net/cookies/cookie_store_io.h"

namespace talemo::state {
class Clock;
template <typename T>
class SingleFlight;
}  // namespace talemo::state

namespace talemo::net {

class EncryptedCookieStorage;

// The cookies of one jar: domain cookies, host-only cookies per host, and the index of hosts that set
// cookies, over an EncryptedCookieStorage. Session cookies are kept; expiry is honoured.
//
// Reading is lazy: the first load or save reads ".domains" and ".index"; a host's file is read the first
// time a request goes to that host. A file that cannot be read (other than absent) is never overwritten:
// the operation that needed it fails and the next one reads it again. A file whose content cannot be decoded
// is moved aside (kept) and the jar goes on without it.
//
// Cookies are accepted only for the request's own host (RFC 6265 domain matching): a Domain attribute that
// the host does not domain-match, or that names a bare top-level label, drops the cookie.
class PersistentCookieJar : public std::enable_shared_from_this<PersistentCookieJar> {
public:
    PersistentCookieJar(std::unique_ptr<EncryptedCookieStorage> storage, state::Clock& clock);
    ~PersistentCookieJar();

    // The Cookie header value for a request to `url` (empty when no cookie applies).
    QCoro::Task<QByteArray> cookieHeaderFor(QUrl url);
    // Saves the cookies a response to `url` set.
    QCoro::Task<> saveFromResponse(QUrl url, QList<QNetworkCookie> cookies);
    // Clears memory and removes the storage folder.
    QCoro::Task<> deleteAll();

    // Every cookie that would go to `url` (tests and diagnostics).
    QCoro::Task<QList<QNetworkCookie>> cookiesFor(QUrl url);

private:
    QCoro::Task<> ensureInitialised();
    QCoro::Task<bool> initialise();
    QCoro::Task<> ensureHostLoaded(QString host);
    QCoro::Task<bool> loadHost(QString host);

    std::unique_ptr<EncryptedCookieStorage> storage_;
    state::Clock& clock_;
    bool initialised_ = false;
    std::unique_ptr<state::SingleFlight<bool>> initialising_;
    std::map<QString, std::unique_ptr<state::SingleFlight<bool>>> hostLoads_;

    std::map<QString, CookiesByPath> domainCookies_;
    std::map<QString, CookiesByPath> hostCookies_;  // hosts whose file was read, or that got cookies
    QStringList index_;
    QSet<QString> loadedHosts_;
};

}  // namespace talemo::net
