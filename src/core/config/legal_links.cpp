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

bool openableExternally(const QString& url) {
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid()) return false;
    const QString scheme = target.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !target.path().isEmpty();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !target.host().isEmpty();
}

const state::Provider<LegalLinkOpener> legalLinkOpenerProvider("legalLinkOpenerProvider", [](state::Ref&) {
    return LegalLinkOpener([](const QString& url) {
        // Only web pages and mail addresses leave the application this way.
        if (!openableExternally(url)) return;
        QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    });
});

}  // namespace talemo::config
