#include "core/record_helpers/links.h"

#include <QUrl>

#include "core/config/app_config.h"

namespace talemo::media {
namespace {

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Scheme, host and port of the configured REST endpoint, without a trailing "/".
QString apiOrigin() {
    const QString& api = config::AppConfig::current().api;
    const QUrl url(api);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                            QUrl::RemoveFragment);
    }
    QString origin = api;
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    return origin;
}

}  // namespace

bool hasForeignScheme(const QString& address) {
    // A scheme is a letter, then letters, digits, "+", "-" or ".", up to the first ":"; a path that has a "/"
    // or "?" or "#" before its first ":" has none.
    if (address.isEmpty() || !isAsciiLetter(address.front())) return false;
    qsizetype end = 1;
    while (end < address.size()) {
        const QChar c = address.at(end);
        if (!isAsciiLetter(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+') &&
            c != QLatin1Char('-') && c != QLatin1Char('.'))
            break;
        ++end;
    }
    if (end >= address.size() || address.at(end) != QLatin1Char(':')) return false;
    const QStringView scheme = QStringView(address).left(end);
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
}

QString resolveApiUrl(const QString& address) {
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return address;
    }
    if (hasForeignScheme(address)) return {};
    const QString origin = apiOrigin();
    return address.startsWith(QLatin1Char('/')) ? origin + address : origin + QLatin1Char('/') + address;
}

}  // namespace talemo::media
