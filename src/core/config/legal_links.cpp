#include "core/config/legal_links.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/config/app_config.h"

namespace talemo::config {

QString legalDocumentUrl(LegalDocument document) {
    QString site = AppConfig::current().site;
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    switch (document) {
        case LegalDocument::terms:
            return site + QStringLiteral("/terms");
        case LegalDocument::privacy:
            return site + QStringLiteral("/privacy");
        case LegalDocument::support:
            return site + QStringLiteral("/support");
    }
    return site;
}

const state::Provider<LegalLinkOpener> legalLinkOpenerProvider("legalLinkOpenerProvider", [](state::Ref&) {
    return LegalLinkOpener([](const QString& url) {
        // Only web pages leave the application this way.
        const QUrl target(url, QUrl::StrictMode);
        if (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http")) return;
        QDesktopServices::openUrl(target);
    });
});

}  // namespace talemo::config
