#include "core/config/app_config.h"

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
    return AppConfig{QStringLiteral("dev"), base, base, ws, base + QStringLiteral("/talemo/updates")};
}

AppConfig AppConfig::builtIn() {
    return forBackend(QStringLiteral("http://127.0.0.1:8787"));
}

}  // namespace talemo::config
