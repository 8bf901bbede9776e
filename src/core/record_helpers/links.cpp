#include "core/record_helpers/links.h"

#include <QUrl>

#include "core/config/app_config.h"

namespace talemo::media {
namespace {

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

QString resolveApiUrl(const QString& address) {
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return address;
    }
    const QString origin = apiOrigin();
    return address.startsWith(QLatin1Char('/')) ? origin + address : origin + QLatin1Char('/') + address;
}

}  // namespace talemo::media
