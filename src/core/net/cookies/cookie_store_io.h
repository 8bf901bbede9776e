#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>

namespace talemo::net {

// One cookie as a jar keeps it: the cookie and the second of its creation (UTC, since 1970).
struct StoredCookie {
    QNetworkCookie cookie;
    std::int64_t createdSec = 0;

    // Expired when it has an expiry time that is not after `nowMs` (a Max-Age of 0 or less arrives as an
    // expiry in the past). A cookie without one never expires.
    bool expiredAt(std::int64_t nowMs) const;
};

// Cookies of one host or one domain: path, then name.
using CookiesByPath = std::map<QString, std::map<QString, StoredCookie>>;

// The text forms of the cookie jar files. A cookie is written as its Set-Cookie value followed by ";_crt="
// and its creation second; ".index" is a JSON array of host names, ".domains" an object domain -> path ->
// name -> cookie text, and a host file an object path -> name -> cookie text. Decoders refuse anything of
// another shape with std::invalid_argument.
class CookieStoreIo {
public:
    static QString encodeCookie(const StoredCookie& cookie);
    static StoredCookie decodeCookie(const QString& text);

    // Expired cookies (at `nowMs`) are left out.
    static QString encodeCookies(const CookiesByPath& cookies, std::int64_t nowMs);
    static CookiesByPath decodeCookies(const QString& text);

    static QString encodeDomains(const std::map<QString, CookiesByPath>& domains, std::int64_t nowMs);
    static std::map<QString, CookiesByPath> decodeDomains(const QString& text);

    static QString encodeIndex(const QStringList& hosts);
    static QStringList decodeIndex(const QString& text);

    // RFC 6265 helpers.
    static bool isIpAddress(const QString& host);
    // The host domain-matches `domain` (lower case, without a leading dot).
    static bool domainMatches(const QString& host, const QString& domain);
    static bool pathMatches(const QString& requestPath, const QString& cookiePath);
    static QString defaultPath(const QString& requestPath);
    // A host name that may name a file of the storage folder.
    static bool isStorableHost(const QString& host);
};

}  // namespace talemo::net
