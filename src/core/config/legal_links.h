#pragma once

#include <QString>
#include <functional>

#include "core/state/provider.h"

namespace talemo::config {

// The legal documents on the product's web site (AppConfig::site): "/terms", "/privacy", "/support".
enum class LegalDocument { terms, privacy, support };
QString legalDocumentUrl(LegalDocument document);

// Opens a URL in the default browser without waiting for the outcome, which is ignored. The settings
// "About" section, the sign-in legal note and the guest call room's note open the legal documents with it.
using LegalLinkOpener = std::function<void(const QString& url)>;
extern const state::Provider<LegalLinkOpener> legalLinkOpenerProvider;

}  // namespace talemo::config
