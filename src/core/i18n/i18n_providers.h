#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "core/i18n/translator.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::platform {
class Preferences;
}  // namespace talemo::platform

namespace talemo::i18n {

// The tables loaded at start-up; the root container overrides it with the loaded value. Read without that
// it throws std::logic_error("i18nDataProvider must be overridden in main()").
extern const state::Provider<std::shared_ptr<const I18nData>> i18nDataProvider;

// The interface language of the container ("ru" or "en"). It has no operations of its own: the sign-in flow
// sets the state. Built once from the remembered language, "ru" when there is none.
class LocaleController : public state::Notifier<QString> {
public:
    QString build() override;
    using Notifier::setState;
};
extern const state::NotifierProvider<LocaleController> localeControllerProvider;  // disposed when unwatched

// The tables with the container's language; a language change gives a new translator, so every screen
// watching it rebuilds its texts.
extern const state::Provider<Translator> translatorProvider;  // disposed when unwatched

// The interface language chosen on this device, and whether the account's server copy still lacks it.
struct RememberedLanguage {
    std::optional<QString> code;
    bool undelivered = false;

    bool operator==(const RememberedLanguage&) const = default;
    // "RememberedLanguage(ru)", "RememberedLanguage(en, undelivered)", "RememberedLanguage(—)".
    QString toString() const;
};

// The remembered language of the process ("ui.language", "ui.language.undelivered" in the preferences).
// Every container's memory starts from the latest remembered value; writes are made in the order of the
// choices, so a quick sequence of choices ends with the last one stored.
class LanguageMemory : public state::Notifier<RememberedLanguage> {
public:
    RememberedLanguage build() override;

    // Reads the stored language once at start-up, before the first container exists, from `prefs` (which
    // later writes use too; none: the process-wide preferences). A stored code other than "ru" or "en" counts
    // as none. A failure logs the warning "i18n language.preload: ..." and leaves nothing remembered.
    static void preload(platform::Preferences* prefs = nullptr);
    // Remembers `code` ("ru" or "en"; anything else is ignored) with the undelivered flag: sets this
    // memory's state and, when it differs from the process's remembered value, logs
    // "i18n language.remember <code>[ undelivered]" and stores both keys.
    void remember(const QString& code, bool undelivered);

    // The process's remembered value.
    static RememberedLanguage bootLanguage();
    // Forgets the remembered value and the preferences of preload (tests).
    static void resetForTests();
};
extern const state::NotifierProvider<LanguageMemory> languageMemoryProvider;

// The language a container starts in: the remembered one, else the system's.
QString startLanguage(const RememberedLanguage& remembered);

}  // namespace talemo::i18n
