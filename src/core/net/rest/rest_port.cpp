#include "core/net/rest/rest_port.h"

#include <QStringList>
#include <QUrl>

#include "core/record_helpers/links.h"

namespace talemo::net {

std::optional<QString> mediaObjectUrlOn(QString base, const std::optional<QString>& key) {
    if (!key || key->isEmpty()) return std::nullopt;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // The key comes from the server: each of its path segments is percent-encoded, and "." or ".." segments
    // are written encoded, so no key can leave the objects path or add a query or fragment.
    QStringList segments;
    for (const QString& segment : key->split(QLatin1Char('/'))) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
            segments.push_back(QString(segment).replace(QLatin1Char('.'), QStringLiteral("%2E")));
        } else {
            segments.push_back(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
        }
    }
    return base + QStringLiteral("/api/media/objects/") + segments.join(QLatin1Char('/')) +
           QStringLiteral("?v=") + QString::fromLatin1(QUrl::toPercentEncoding(*key));
}

QString absoluteUrlOn(QString base, const QString& url) {
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return url;
    }
    // "file:", "data:" and other schemes are not paths of the server.
    if (media::hasForeignScheme(url)) return {};
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + (url.startsWith(QLatin1Char('/')) ? url : QLatin1Char('/') + url);
}

}  // namespace talemo::net
