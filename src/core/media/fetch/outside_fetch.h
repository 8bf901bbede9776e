#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <stdexcept>

class QHostAddress;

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

// Checks a URL before it is fetched (and every redirect target): an own endpoint passes; anything else must
// be https and its host must resolve to public addresses only. Throws MediaFetchRefused.
QCoro::Task<> checkOutsideUrl(QUrl url);

}  // namespace talemo::media
