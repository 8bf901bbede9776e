#include "core/media/fetch/outside_fetch.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHostAddress>
#include <QHostInfo>
#include <QPromise>
#include <memory>

#include "core/config/app_config.h"

namespace talemo::media {

namespace {

bool publicIpv4(quint32 a) {
    const auto in = [a](quint32 net, int bits) {
        return bits == 0 || (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return !(in(0x00000000, 8)       // "this" network
             || in(0x0A000000, 8)    // private
             || in(0x64400000, 10)   // carrier-grade NAT
             || in(0x7F000000, 8)    // loopback
             || in(0xA9FE0000, 16)   // link-local
             || in(0xAC100000, 12)   // private
             || in(0xC0000000, 24)   // protocol assignments
             || in(0xC0000200, 24)   // documentation
             || in(0xC0A80000, 16)   // private
             || in(0xC6120000, 15)   // benchmarking
             || in(0xC6336400, 24)   // documentation
             || in(0xCB007100, 24)   // documentation
             || in(0xE0000000, 4)    // multicast
             || in(0xF0000000, 4));  // reserved, broadcast
}

int portOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int fallback = (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) ? 443 : 80;
    return url.port(fallback);
}

QString secureForm(const QString& scheme) {
    const QString s = scheme.toLower();
    if (s == QLatin1String("ws")) return QStringLiteral("http");
    if (s == QLatin1String("wss")) return QStringLiteral("https");
    return s;
}

}  // namespace

bool isPublicAddress(const QHostAddress& address) {
    if (address.isNull()) return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);  // also unwraps IPv4-mapped IPv6
    if (isV4) return publicIpv4(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    const Q_IPV6ADDR b = address.toIPv6Address();
    bool zeroPrefix = true;
    for (int i = 0; i < 15; ++i) zeroPrefix = zeroPrefix && b[i] == 0;
    if (zeroPrefix) return false;                                                    // :: and ::1
    if ((b[0] & 0xFE) == 0xFC) return false;                                         // unique local fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;                         // link-local fe80::/10
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;                         // site-local fec0::/10
    if (b[0] == 0xFF) return false;                                                  // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;  // documentation
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) {              // NAT64 64:ff9b::/96
        return publicIpv4((quint32(b[12]) << 24) | (quint32(b[13]) << 16) | (quint32(b[14]) << 8) | b[15]);
    }
    if (b[0] == 0x20 && b[1] == 0x02) {  // 6to4: the embedded IPv4 address
        return publicIpv4((quint32(b[2]) << 24) | (quint32(b[3]) << 16) | (quint32(b[4]) << 8) | b[5]);
    }
    return true;
}

bool isOwnEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const config::AppConfig& app = config::AppConfig::current();
    for (const QString& endpoint : {app.api, app.gw, app.lk, app.updates}) {
        const QUrl own(endpoint);
        if (!own.isValid() || own.host().isEmpty()) continue;
        if (secureForm(own.scheme()) == url.scheme().toLower() &&
            own.host().compare(url.host(), Qt::CaseInsensitive) == 0 && portOf(own) == portOf(url)) {
            return true;
        }
    }
    return false;
}

namespace {

QCoro::Task<QList<QHostAddress>> systemResolve(QString host) {
    auto promise = std::make_shared<QPromise<QList<QHostAddress>>>();
    QFuture<QList<QHostAddress>> future = promise->future();
    promise->start();
    QHostInfo::lookupHost(host, [promise](const QHostInfo& info) {
        promise->addResult(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
        promise->finish();
    });
    co_return co_await future;
}

OutsideFetchRules& currentRules() {
    static OutsideFetchRules rules{&systemResolve, &isPublicAddress};
    return rules;
}

}  // namespace

const OutsideFetchRules& outsideFetchRules() {
    return currentRules();
}

ScopedOutsideFetchRules::ScopedOutsideFetchRules(OutsideFetchRules rules) : saved_(currentRules()) {
    if (!rules.resolve) rules.resolve = saved_.resolve;
    if (!rules.allowed) rules.allowed = saved_.allowed;
    currentRules() = std::move(rules);
}

ScopedOutsideFetchRules::~ScopedOutsideFetchRules() {
    currentRules() = std::move(saved_);
}

QCoro::Task<CheckedTarget> checkOutsideUrl(QUrl url) {
    if (isOwnEndpoint(url)) co_return CheckedTarget{url, {}, {}};
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) {
        throw MediaFetchRefused("media fetch refused: not an https link");
    }
    const OutsideFetchRules rules = outsideFetchRules();
    const QString host = url.host();
    QHostAddress literal;
    if (literal.setAddress(host)) {
        if (!rules.allowed(literal)) throw MediaFetchRefused("media fetch refused: not a public address");
        co_return CheckedTarget{url, {}, {}};
    }
    const QList<QHostAddress> addresses = co_await rules.resolve(host);
    if (addresses.isEmpty()) throw MediaFetchRefused("media fetch refused: the host does not resolve");
    // One refused answer refuses the name: a host that also names the user's network is not fetched from.
    for (const QHostAddress& address : addresses) {
        if (!rules.allowed(address)) throw MediaFetchRefused("media fetch refused: not a public address");
    }
    CheckedTarget target;
    target.connectUrl = url;
    target.connectUrl.setHost(addresses.front().toString());
    target.host = host;
    target.hostHeader = QUrl::toAce(host);
    if (url.port() != -1 && url.port() != 443) target.hostHeader += ':' + QByteArray::number(url.port());
    co_return target;
}

}  // namespace talemo::media
