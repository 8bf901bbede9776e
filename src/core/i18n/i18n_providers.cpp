#include "core/i18n/i18n_providers.h"
#include "core/state/error_text.h"

#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"

namespace talemo::i18n {
namespace {

const QString kLanguageKey = QStringLiteral("ui.language");
const QString kUndeliveredKey = QStringLiteral("ui.language.undelivered");

struct Memory {
    RememberedLanguage boot;
    platform::Preferences* prefs = nullptr;  // none: the process-wide preferences
};

Memory& memory() {
    static Memory m;
    return m;
}

platform::Preferences& prefs() {
    auto* p = memory().prefs;
    return p ? *p : platform::Preferences::instance();
}

void store(const RememberedLanguage& value) {
    try {
        if (!prefs().setText(kLanguageKey, *value.code)) {
            throw std::runtime_error("ui.language was not stored");
        }
        if (!prefs().setFlag(kUndeliveredKey, value.undelivered)) {
            throw std::runtime_error("ui.language.undelivered was not stored");
        }
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("i18n language.write: ") +
                                           state::errorText(std::current_exception()));
    }
}

}  // namespace

const state::Provider<std::shared_ptr<const I18nData>> i18nDataProvider(
    "i18nDataProvider", [](state::Ref&) -> std::shared_ptr<const I18nData> {
        throw std::logic_error("i18nDataProvider must be overridden in main()");
    });

QString startLanguage(const RememberedLanguage& remembered) {
    // Until a language is remembered (the first start), the system's.
    return remembered.code.value_or(systemInterfaceLanguage());
}

QString LocaleController::build() {
    return startLanguage(ref().read(languageMemoryProvider));
}

const state::NotifierProvider<LocaleController> localeControllerProvider("localeControllerProvider",
                                                                         state::Disposal::autoDispose);

const state::Provider<Translator> translatorProvider(
    "translatorProvider",
    [](state::Ref& ref) {
        auto data = ref.watch(i18nDataProvider);
        QString language = ref.watch(localeControllerProvider);
        return Translator(std::move(data), std::move(language));
    },
    state::Disposal::autoDispose);

QString RememberedLanguage::toString() const {
    return QStringLiteral("RememberedLanguage(") + code.value_or(QStringLiteral("—")) +
           (undelivered ? QStringLiteral(", undelivered") : QString()) + QLatin1Char(')');
}

RememberedLanguage LanguageMemory::build() {
    return memory().boot;
}

void LanguageMemory::preload(platform::Preferences* preferences) {
    auto& m = memory();
    m.prefs = preferences;
    try {
        if (prefs().unreadable()) throw std::runtime_error("the preferences could not be read");
        RememberedLanguage value;
        value.code = interfaceLanguage(prefs().text(kLanguageKey).value_or(QString()));
        if (value.code) value.undelivered = prefs().flag(kUndeliveredKey).value_or(false);
        m.boot = value;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("i18n language.preload: ") +
                                           state::errorText(std::current_exception()));
    }
}

void LanguageMemory::remember(const QString& code, bool undelivered) {
    const auto checked = interfaceLanguage(code);
    if (!checked) return;
    const RememberedLanguage value{checked, undelivered};
    if (mounted() && state() != value) setState(value);
    auto& m = memory();
    if (value == m.boot) return;
    m.boot = value;
    logging::AppLogger::root().info(QStringLiteral("i18n language.remember ") + *checked +
                                    (undelivered ? QStringLiteral(" undelivered") : QString()));
    // The preferences write blocks until it is stored, so writes land in the order of the choices.
    store(value);
}

RememberedLanguage LanguageMemory::bootLanguage() {
    return memory().boot;
}

void LanguageMemory::resetForTests() {
    memory() = Memory{};
}

const state::NotifierProvider<LanguageMemory> languageMemoryProvider("languageMemoryProvider");

}  // namespace talemo::i18n
