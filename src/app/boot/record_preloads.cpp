#include "app/boot/record_preloads.h"

#include <exception>
#include <functional>

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"

namespace talemo::app {

namespace {

struct Values {
    std::optional<QString> coins;
    bool coinsPreloaded = false;
    std::optional<QString> curtain;
};

Values& values() {
    static Values v;
    return v;
}

platform::Preferences& prefs() {
    return platform::Preferences::instance();
}

// Runs `read`; a failure is logged at WARNING as `label` + the error and leaves the default in place.
void readGuarded(const QString& label, const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(label + QString::fromUtf8(e.what()));
    }
}

}  // namespace

QCoro::Task<> MobileCoins::preload() {
    readGuarded(QStringLiteral("mobileCoins.preload.error: "),
                [] { values().coins = prefs().text(QStringLiteral("talemo_mobile_coins")); });
    values().coinsPreloaded = true;
    co_return;
}

const std::optional<QString>& MobileCoins::stored() {
    return values().coins;
}

bool MobileCoins::preloaded() {
    return values().coinsPreloaded;
}

QCoro::Task<> ReconnectCurtainSettings::preload() {
    readGuarded(QStringLiteral("reconnectCurtain.preload: "), [] {
        // Decoded by the curtain's settings when the shell registers (a text that is not JSON is logged
        // there).
        values().curtain = prefs().text(QStringLiteral("reconnect.curtain.v1"));
    });
    co_return;
}

const std::optional<QString>& ReconnectCurtainSettings::configuration() {
    return values().curtain;
}

}  // namespace talemo::app
