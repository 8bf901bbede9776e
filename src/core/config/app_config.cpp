#include "core/config/app_config.h"

#include <QStringList>
#include <QUrl>

namespace talemo::config {
namespace {
AppConfig& slot() {
    static AppConfig config = AppConfig::builtIn();
    return config;
}
}  // namespace

QString AppConfig::toString() const {
    return QStringLiteral("AppConfig(env=") + env + QStringLiteral(", api=") + api + QStringLiteral(", gw=") +
           gw + QStringLiteral(", lk=") + lk + QStringLiteral(")");
}

const AppConfig& AppConfig::current() {
    return slot();
}

void AppConfig::setCurrent(const AppConfig& config) {
    slot() = config;
}

AppConfig AppConfig::forBackend(const QString& base) {
    QString ws = base;
    if (ws.startsWith(QStringLiteral("https://")))
        ws.replace(0, 8, QStringLiteral("wss://"));
    else if (ws.startsWith(QStringLiteral("http://")))
        ws.replace(0, 7, QStringLiteral("ws://"));
    return AppConfig{QStringLiteral("dev"), base, base, ws, base + QStringLiteral("/talemo/updates"), base};
}

AppConfig AppConfig::builtIn() {
    return withOverrides(forBackend(QStringLiteral("http://127.0.0.1:8787")),
                         [](const char* name) { return qEnvironmentVariable(name); });
}

AppConfig AppConfig::withOverrides(AppConfig base, const std::function<QString(const char*)>& environment) {
    const QStringList web{QStringLiteral("http"), QStringLiteral("https")};
    const QStringList socket{QStringLiteral("ws"), QStringLiteral("wss")};
    struct Field {
        const char* variable;
        QString AppConfig::*member;
        const QStringList* schemes;  // none: any text
    };
    const Field fields[] = {
        {"TALEMO_ENV", &AppConfig::env, nullptr},      {"TALEMO_API", &AppConfig::api, &web},
        {"TALEMO_GW", &AppConfig::gw, &web},           {"TALEMO_LK", &AppConfig::lk, &socket},
        {"TALEMO_UPDATES", &AppConfig::updates, &web}, {"TALEMO_SITE", &AppConfig::site, &web},
    };
    bool updatesGiven = false;
    const QString apiBefore = base.api;
    for (const auto& field : fields) {
        const QString value = environment(field.variable).trimmed();
        if (value.isEmpty()) continue;
        if (field.schemes) {
            const QUrl url(value, QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty() || !field.schemes->contains(url.scheme())) continue;
        }
        base.*field.member = value;
        if (field.member == &AppConfig::updates) updatesGiven = true;
    }
    // The update feed lives on the API's storage unless it was given a place of its own.
    if (!updatesGiven && base.api != apiBefore) base.updates = base.api + QStringLiteral("/talemo/updates");
    return base;
}

}  // namespace talemo::config
