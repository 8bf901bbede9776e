// The interface language of a container, the translator that follows it, and the remembered language.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/preferences.h"
#include "log_capture.h"

using talemo::i18n::I18nData;
using talemo::i18n::i18nDataProvider;
using talemo::i18n::LanguageMemory;
using talemo::i18n::languageMemoryProvider;
using talemo::i18n::localeControllerProvider;
using talemo::i18n::RememberedLanguage;
using talemo::i18n::systemInterfaceLanguage;
using talemo::i18n::translatorProvider;
using talemo::platform::PrefEntries;
using talemo::platform::Preferences;
using talemo::platform::PrefValue;
using talemo::state::ProviderContainer;

namespace {

// Preferences held in memory; writes can be made to fail, and every write is counted.
class MemoryStore : public talemo::platform::PrefsStore {
public:
    PrefEntries readAll() override { return entries; }
    bool set(const QString& key, const PrefValue& value) override {
        ++writes;
        if (failWrites) return false;
        std::erase_if(entries, [&](const auto& e) { return e.first == key; });
        entries.emplace_back(key, value);
        return true;
    }
    bool remove(const QString&) override { return true; }
    bool unreadable() const override { return broken; }

    PrefEntries entries;
    int writes = 0;
    bool failWrites = false;
    bool broken = false;
};

class LanguageMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { LanguageMemory::resetForTests(); }
    void TearDown() override { LanguageMemory::resetForTests(); }

    void preloadWith(PrefEntries entries) {
        store = std::make_shared<MemoryStore>();
        store->entries = std::move(entries);
        prefs = std::make_unique<Preferences>(store);
        LanguageMemory::preload(prefs.get());
    }

    std::shared_ptr<MemoryStore> store;
    std::unique_ptr<Preferences> prefs;
};

}  // namespace

TEST_F(LanguageMemoryTest, PreloadAcceptsOnlyInterfaceLanguages) {
    struct Case {
        PrefEntries stored;
        RememberedLanguage expected;
    };
    const Case cases[] = {
        {{}, {std::nullopt, false}},
        {{{"talemo.ui.language", PrefValue(QStringLiteral("en"))}}, {QStringLiteral("en"), false}},
        {{{"talemo.ui.language", PrefValue(QStringLiteral("ru"))},
          {"talemo.ui.language.undelivered", PrefValue(true)}},
         {QStringLiteral("ru"), true}},
        {{{"talemo.ui.language", PrefValue(QStringLiteral("fr"))},
          {"talemo.ui.language.undelivered", PrefValue(true)}},
         {std::nullopt, false}},
        {{{"talemo.ui.language", PrefValue(true)}}, {std::nullopt, false}},
    };
    for (const auto& c : cases) {
        LanguageMemory::resetForTests();
        preloadWith(c.stored);
        EXPECT_EQ(LanguageMemory::bootLanguage(), c.expected) << c.expected.toString().toStdString();
    }

    LanguageMemory::resetForTests();
    talemo::test::LogCapture log;
    store = std::make_shared<MemoryStore>();
    store->broken = true;
    prefs = std::make_unique<Preferences>(store);
    LanguageMemory::preload(prefs.get());
    EXPECT_EQ(LanguageMemory::bootLanguage(), RememberedLanguage{});
    EXPECT_TRUE(log.contains(QStringLiteral("i18n language.preload: ")));
}

// Sets the locale variables for one scope (the others unset) and puts back what was there.
class SystemLocale {
public:
    SystemLocale(std::initializer_list<std::pair<const char*, const char*>> set) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt);
            qunsetenv(name);
        }
        for (const auto& [name, value] : set) qputenv(name, value);
    }
    ~SystemLocale() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

TEST(SystemInterfaceLanguage, FollowsLcAllThenLcMessagesThenLang) {
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> env;
        const char* want;
    };
    const Case cases[] = {
        {{{"LANG", "ru_RU.UTF-8"}}, "ru"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LC_ALL", "ru_UA.UTF-8"}}, "ru"},
        {{{"LANG", "ru"}}, "ru"},
        {{{"LANG", "ru_RU@latin"}}, "ru"},
        {{{"LANG", "de_DE.UTF-8"}}, "en"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{{"LANG", "POSIX"}}, "en"},
        {{}, "en"},
    };
    for (const Case& c : cases) {
        const SystemLocale system(c.env);
        EXPECT_EQ(systemInterfaceLanguage(), QString::fromLatin1(c.want))
            << (c.env.size() ? c.env.begin()->second : "(none)");
    }
}

TEST_F(LanguageMemoryTest, LocaleStartsFromTheRememberedLanguageAndDrivesTheTranslator) {
    auto data = std::make_shared<const I18nData>(std::map<QString, I18nData::Table>{
        {QStringLiteral("ru"), {{QStringLiteral("k"), QStringLiteral("да")}}},
        {QStringLiteral("en"), {{QStringLiteral("k"), QStringLiteral("yes")}}}});
    {
        // Nothing stored: the system's language (here Russian).
        const SystemLocale system{{"LC_ALL", "ru_RU.UTF-8"}};
        preloadWith({});
        ProviderContainer container({i18nDataProvider.overrideWithValue(data)});
        EXPECT_EQ(container.read(localeControllerProvider), QStringLiteral("ru")) << "nothing stored";
        EXPECT_EQ(container.read(translatorProvider).t("k"), QStringLiteral("да"));
    }
    {
        const SystemLocale system{{"LANG", "en_GB.UTF-8"}};
        preloadWith({});
        ProviderContainer container({i18nDataProvider.overrideWithValue(data)});
        EXPECT_EQ(container.read(localeControllerProvider), QStringLiteral("en")) << "an English system";
    }
    preloadWith({{"talemo.ui.language", PrefValue(QStringLiteral("en"))}});
    ProviderContainer container({i18nDataProvider.overrideWithValue(data)});
    QString seen;
    auto sub = container.listen(
        translatorProvider,
        [&](const talemo::i18n::Translator*, const talemo::i18n::Translator& next) { seen = next.t("k"); });
    EXPECT_EQ(container.read(translatorProvider).t("k"), QStringLiteral("yes"));
    container.read(localeControllerProvider.notifier()).setState(QStringLiteral("ru"));
    EXPECT_EQ(container.read(translatorProvider).t("k"), QStringLiteral("да"));
    EXPECT_EQ(seen, QStringLiteral("да"));

    ProviderContainer bare;
    EXPECT_THROW(
        {
            try {
                bare.read(i18nDataProvider);
            } catch (const std::logic_error& e) {
                EXPECT_NE(std::string(e.what()).find("i18nDataProvider must be overridden in main()"),
                          std::string::npos);
                throw;
            }
        },
        std::logic_error);
}

TEST_F(LanguageMemoryTest, RememberStoresOnlyChangesAndSurvivesContainers) {
    preloadWith({});
    talemo::test::LogCapture log;
    {
        ProviderContainer container;
        auto& memory = container.read(languageMemoryProvider.notifier());
        memory.remember(QStringLiteral("de"), true);
        EXPECT_EQ(container.read(languageMemoryProvider), RememberedLanguage{});
        EXPECT_EQ(store->writes, 0) << "only ru and en are remembered";

        memory.remember(QStringLiteral("en"), true);
        EXPECT_EQ(container.read(languageMemoryProvider), (RememberedLanguage{QStringLiteral("en"), true}));
        EXPECT_EQ(prefs->text(QStringLiteral("ui.language")), QStringLiteral("en"));
        EXPECT_EQ(prefs->flag(QStringLiteral("ui.language.undelivered")), true);
        EXPECT_EQ(log.matching(QStringLiteral("i18n language.remember")),
                  QStringList{QStringLiteral("i18n language.remember en undelivered")});

        const int writes = store->writes;
        memory.remember(QStringLiteral("en"), true);
        EXPECT_EQ(store->writes, writes) << "the value already held writes nothing";
        EXPECT_EQ(log.matching(QStringLiteral("i18n language.remember")).size(), 1);

        memory.remember(QStringLiteral("en"), false);
        EXPECT_EQ(prefs->flag(QStringLiteral("ui.language.undelivered")), false);
        EXPECT_TRUE(log.has(QStringLiteral("i18n language.remember en")));
    }
    // A container made later (an account switch) starts from the latest remembered language.
    ProviderContainer next;
    EXPECT_EQ(next.read(languageMemoryProvider), (RememberedLanguage{QStringLiteral("en"), false}));
    EXPECT_EQ(next.read(localeControllerProvider), QStringLiteral("en"));

    store->failWrites = true;
    next.read(languageMemoryProvider.notifier()).remember(QStringLiteral("ru"), false);
    EXPECT_TRUE(log.contains(QStringLiteral("i18n language.write: ")));
    EXPECT_EQ(next.read(languageMemoryProvider), (RememberedLanguage{QStringLiteral("ru"), false}))
        << "the state stays as set";
    EXPECT_EQ(RememberedLanguage{}.toString(), QStringLiteral("RememberedLanguage(—)"));
    EXPECT_EQ((RememberedLanguage{QStringLiteral("ru"), true}.toString()),
              QStringLiteral("RememberedLanguage(ru, undelivered)"));
}
