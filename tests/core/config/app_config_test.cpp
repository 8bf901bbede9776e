// The built-in configuration and the environment variables that replace its fields.
#include <gtest/gtest.h>

#include <map>

#include "core/config/app_config.h"
#include "core/config/legal_links.h"

using talemo::config::AppConfig;

TEST(AppConfig, BuiltInPointsAtTheLoopbackBackend) {
    const AppConfig config = AppConfig::forBackend(QStringLiteral("http://127.0.0.1:8787"));
    EXPECT_EQ(config.toString(), QStringLiteral("AppConfig(env=dev, api=http://127.0.0.1:8787, "
                                                "gw=http://127.0.0.1:8787, lk=ws://127.0.0.1:8787)"));
    EXPECT_EQ(config.updates, QStringLiteral("http://127.0.0.1:8787/talemo/updates"));
    EXPECT_EQ(AppConfig::forBackend(QStringLiteral("https://b.example")).lk,
              QStringLiteral("wss://b.example"));
}

TEST(AppConfig, EnvironmentVariablesReplaceTheirFields) {
    const AppConfig base = AppConfig::forBackend(QStringLiteral("http://127.0.0.1:8787"));
    struct Case {
        std::map<std::string, QString> environment;
        QString AppConfig::*field;
        QString expected;
    };
    const Case cases[] = {
        {{{"TALEMO_ENV", "staging"}}, &AppConfig::env, "staging"},
        {{{"TALEMO_API", "https://api.example"}}, &AppConfig::api, "https://api.example"},
        {{{"TALEMO_GW", "http://10.0.0.2:9000"}}, &AppConfig::gw, "http://10.0.0.2:9000"},
        {{{"TALEMO_LK", "wss://media.example"}}, &AppConfig::lk, "wss://media.example"},
        {{{"TALEMO_UPDATES", "https://u.example/talemo/updates"}},
         &AppConfig::updates,
         "https://u.example/talemo/updates"},
        {{{"TALEMO_SITE", "https://talemo.example"}}, &AppConfig::site, "https://talemo.example"},
        // Empty, of the wrong kind, or not an absolute URL: the built-in value stays.
        {{{"TALEMO_API", ""}}, &AppConfig::api, base.api},
        {{{"TALEMO_API", "file:///etc/passwd"}}, &AppConfig::api, base.api},
        {{{"TALEMO_LK", "https://media.example"}}, &AppConfig::lk, base.lk},
        {{{"TALEMO_GW", "localhost:9000"}}, &AppConfig::gw, base.gw},
        {{{"TALEMO_UPDATES", "file:///tmp/feed"}}, &AppConfig::updates, base.updates},
        {{{"TALEMO_UPDATES", "u.example/talemo/updates"}}, &AppConfig::updates, base.updates},
        {{{"TALEMO_UPDATES", "javascript:alert(1)"}}, &AppConfig::updates, base.updates},
        // A replaced API takes the update feed along, unless the feed is given its own place.
        {{{"TALEMO_API", "https://api.example"}}, &AppConfig::updates, "https://api.example/talemo/updates"},
        {{{"TALEMO_API", "https://api.example"}, {"TALEMO_UPDATES", "https://u.example/feed"}},
         &AppConfig::updates,
         "https://u.example/feed"},
        {{{"TALEMO_API", "https://api.example"}, {"TALEMO_UPDATES", "file:///tmp/feed"}},
         &AppConfig::updates,
         "https://api.example/talemo/updates"},
    };
    for (const auto& c : cases) {
        const AppConfig config = AppConfig::withOverrides(base, [&](const char* name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? QString() : it->second;
        });
        EXPECT_EQ(config.*c.field, c.expected) << c.environment.begin()->first;
    }
}

TEST(LegalLinks, DocumentsAreThePagesOfTheSite) {
    const AppConfig saved = AppConfig::current();
    AppConfig config = saved;
    config.site = QStringLiteral("https://talemo.example/");
    AppConfig::setCurrent(config);
    using talemo::config::LegalDocument;
    EXPECT_EQ(talemo::config::legalDocumentUrl(LegalDocument::terms),
              QStringLiteral("https://talemo.example/terms"));
    EXPECT_EQ(talemo::config::legalDocumentUrl(LegalDocument::privacy),
              QStringLiteral("https://talemo.example/privacy"));
    EXPECT_EQ(talemo::config::legalDocumentUrl(LegalDocument::support),
              QStringLiteral("https://talemo.example/support"));
    AppConfig::setCurrent(saved);
}
