#pragma once

#include <QString>
#include <functional>

#include "core/state/provider.h"

namespace talemo::config {

// The legal documents on the product's web site (AppConfig::site): "/terms", "/privacy", "/support".
enum class LegalDocument { terms, privacy, support };
QString legalDocumentUrl(LegalDocument document);

// Whether an address may leave the application for an outside program: http, https and mailto only.
bool openableExternally(const QString& url);

// The one opener of outside addresses: opens a URL in the default browser (or mail program) without
// waiting for the outcome, which is ignored; any address that is not openableExternally is dropped. The
// settings "About" section, the sign-in legal note, the guest call room's note and profile links use it
// (tests override it to see what would open).
using LegalLinkOpener = std::function<void(const QString& url)>;
extern const state::Provider<LegalLinkOpener> legalLinkOpenerProvider;
// The same provider under the name of what it does for every caller.
inline const state::Provider<LegalLinkOpener>& externalLinkOpenerProvider = legalLinkOpenerProvider;

}  // namespace talemo::config
