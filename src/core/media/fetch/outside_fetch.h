#pragma once

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <stdexcept>

namespace talemo::media {

// A fetch that the rules for outside content refuse (scheme, address); the text says why.
class MediaFetchRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether an address may be fetched from: not loopback, private, link-local, unique-local, carrier-grade
// NAT, multicast, reserved or unspecified; IPv4 inside IPv6 (mapped, NAT64) is judged as the IPv4 address.
bool isPublicAddress(const QHostAddress& address);

// Whether the URL is one of the client's own configured endpoints (same scheme, host and port as an
// endpoint of AppConfig::current()); those are exempt from the rules below, so the development backend on
// loopback works.
bool isOwnEndpoint(const QUrl& url);

// The addresses of a host name; empty when it does not resolve.
using HostResolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

// How outside addresses are found and judged. The client uses the system resolver and isPublicAddress;
// tests answer names themselves and may let one loopback server of theirs stand for a public host.
struct OutsideFetchRules {
    HostResolver resolve;
    std::function<bool(const QHostAddress&)> allowed;
};
const OutsideFetchRules& outsideFetchRules();
// Replaces the rules until the returned value is destroyed (tests).
class ScopedOutsideFetchRules {
public:
    explicit ScopedOutsideFetchRules(OutsideFetchRules rules);
    ~ScopedOutsideFetchRules();
    ScopedOutsideFetchRules(const ScopedOutsideFetchRules&) = delete;
    ScopedOutsideFetchRules& operator=(const ScopedOutsideFetchRules&) = delete;

private:
    OutsideFetchRules saved_;
};

// Where a checked URL is fetched from. `connectUrl` is the URL with its host replaced by the one checked
// address (the name is resolved once, here, so a second answer of a rebinding name is never used); `host`
// is the name kept for TLS (server name, certificate) and the Host header. For an own endpoint and for a
// literal address `connectUrl` is the URL itself and `host` is empty.
struct CheckedTarget {
    QUrl connectUrl;
    QString host;
    QByteArray hostHeader;
};

// Checks a URL before it is fetched (and every redirect target): an own endpoint passes; anything else must
// be https and its host must resolve to allowed addresses only. Throws MediaFetchRefused.
QCoro::Task<CheckedTarget> checkOutsideUrl(QUrl url);

}  // namespace talemo::media
