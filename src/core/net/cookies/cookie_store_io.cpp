#include "core/net/cookies/cookie_store_io.h"

#include <QDateTime>
#include <QHostAddress>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json/json_fwd.h"

namespace talemo::net {
namespace {

const QLatin1String crtMarker(";_crt=");

Json encodeByPath(const CookiesByPath& cookies, std::int64_t nowMs) {
    Json out = Json::object();
    for (const auto& [path, byName] : cookies) {
        Json names = Json::object();
        for (const auto& [name, cookie] : byName) {
            if (cookie.expiredAt(nowMs)) continue;
            names[name.toStdString()] = CookieStoreIo::encodeCookie(cookie).toStdString();
        }
        if (!names.empty()) out[path.toStdString()] = std::move(names);
    }
    return out;
}

CookiesByPath decodeByPath(const Json& json) {
    if (!json.is_object()) throw std::invalid_argument("cookies: not an object");
    CookiesByPath out;
    for (const auto& [path, names] : json.items()) {
        if (!names.is_object()) throw std::invalid_argument("cookies: not an object");
        auto& byName = out[QString::fromStdString(path)];
        for (const auto& [name, text] : names.items()) {
            if (!text.is_string()) throw std::invalid_argument("cookies: not a cookie text");
            StoredCookie cookie =
                CookieStoreIo::decodeCookie(QString::fromStdString(text.get<std::string>()));
            byName[QString::fromStdString(name)] = std::move(cookie);
        }
    }
    return out;
}

Json parse(const QString& text) {
    const std::string utf8 = text.toStdString();
    Json json = Json::parse(utf8, nullptr, false);
    if (json.is_discarded()) throw std::invalid_argument("cookies: not JSON");
    return json;
}

}  // namespace

bool StoredCookie::expiredAt(std::int64_t nowMs) const {
    const QDateTime expiry = cookie.expirationDate();
    if (!expiry.isValid()) return false;
    return expiry.toMSecsSinceEpoch() <= nowMs;
}

QString CookieStoreIo::encodeCookie(const StoredCookie& cookie) {
    return QString::fromUtf8(cookie.cookie.toRawForm(QNetworkCookie::Full)) + crtMarker +
           QString::number(cookie.createdSec);
}

StoredCookie CookieStoreIo::decodeCookie(const QString& text) {
    const qsizetype at = text.lastIndexOf(crtMarker);
    if (at < 0) throw std::invalid_argument("cookies: no creation time");
    bool ok = false;
    const qlonglong created = text.mid(at + crtMarker.size()).toLongLong(&ok);
    if (!ok) throw std::invalid_argument("cookies: bad creation time");
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(text.left(at).toUtf8());
    if (parsed.size() != 1) throw std::invalid_argument("cookies: bad cookie text");
    return StoredCookie{parsed.front(), created};
}

QString CookieStoreIo::encodeCookies(const CookiesByPath& cookies, std::int64_t nowMs) {
    return QString::fromStdString(encodeByPath(cookies, nowMs).dump());
}

CookiesByPath CookieStoreIo::decodeCookies(const QString& text) {
    return decodeByPath(parse(text));
}

QString CookieStoreIo::encodeDomains(const std::map<QString, CookiesByPath>& domains, std::int64_t nowMs) {
    Json out = Json::object();
    for (const auto& [domain, cookies] : domains) {
        Json byPath = encodeByPath(cookies, nowMs);
        if (!byPath.empty()) out[domain.toStdString()] = std::move(byPath);
    }
    return QString::fromStdString(out.dump());
}

std::map<QString, CookiesByPath> CookieStoreIo::decodeDomains(const QString& text) {
    const Json json = parse(text);
    if (!json.is_object()) throw std::invalid_argument("cookies: not an object");
    std::map<QString, CookiesByPath> out;
    for (const auto& [domain, byPath] : json.items())
        out[QString::fromStdString(domain)] = decodeByPath(byPath);
    return out;
}

QString CookieStoreIo::encodeIndex(const QStringList& hosts) {
    Json out = Json::array();
    for (const QString& host : hosts) out.push_back(host.toStdString());
    return QString::fromStdString(out.dump());
}

QStringList CookieStoreIo::decodeIndex(const QString& text) {
    const Json json = parse(text);
    if (!json.is_array()) throw std::invalid_argument("cookies: not an array");
    QStringList out;
    for (const auto& host : json) {
        if (!host.is_string()) throw std::invalid_argument("cookies: not a host name");
        const QString name = QString::fromStdString(host.get<std::string>());
        if (!out.contains(name)) out.push_back(name);
    }
    return out;
}

bool CookieStoreIo::isIpAddress(const QString& host) {
    QHostAddress address;
    return address.setAddress(host);
}

bool CookieStoreIo::domainMatches(const QString& host, const QString& domain) {
    if (domain.isEmpty()) return false;
    if (host == domain) return true;
    return host.endsWith(QLatin1Char('.') + domain) && !isIpAddress(host);
}

bool CookieStoreIo::pathMatches(const QString& requestPath, const QString& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.startsWith(cookiePath)) return false;
    return cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/');
}

QString CookieStoreIo::defaultPath(const QString& requestPath) {
    if (requestPath.isEmpty() || !requestPath.startsWith(QLatin1Char('/'))) return QStringLiteral("/");
    const qsizetype last = requestPath.lastIndexOf(QLatin1Char('/'));
    if (last <= 0) return QStringLiteral("/");
    return requestPath.left(last);
}

bool CookieStoreIo::isStorableHost(const QString& host) {
    if (host.isEmpty() || host.size() > 255 || host.startsWith(QLatin1Char('.'))) return false;
    for (QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '-' || u == ':' || u == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace talemo::net
