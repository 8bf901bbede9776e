#include "core/config/app_identity.h"

#include <stdexcept>

#include "core/platform/preferences.h"
#include "core/platform/random_hex.h"

namespace talemo::config {
namespace {

std::optional<QString>& slot() {
    static std::optional<QString> id;
    return id;
}

}  // namespace

AppIdentity::DeviceIdStore AppIdentity::prefsStore(platform::Preferences& prefs) {
    DeviceIdStore store;
    store.load = [&prefs]() -> std::optional<QString> {
        // A file that exists but cannot be read may hold the id: no new one is made over it.
        if (prefs.unreadable()) throw std::runtime_error("identity: the preferences could not be read");
        return prefs.text(QStringLiteral("device_id"));
    };
    store.store = [&prefs](const QString& id) {
        if (!prefs.setText(QStringLiteral("device_id"), id)) {
            throw std::runtime_error("identity: the device id could not be stored");
        }
    };
    return store;
}

AppIdentity::DeviceIdStore AppIdentity::defaultStore() {
    return prefsStore(platform::Preferences::instance());
}

void AppIdentity::init(DeviceIdStore store) {
    try {
        std::optional<QString> id = store.load();
        if (!id || id->isEmpty()) {
            id = platform::randomHex(16);
            store.store(*id);
        }
        slot() = id;
    } catch (...) {
        slot().reset();
    }
}

QString AppIdentity::version() {
    return QStringLiteral(TALEMO_VERSION);
}

QString AppIdentity::userAgent() {
    return QStringLiteral("talemo/") + version() + QStringLiteral(" (") +
           QStringLiteral(TALEMO_PLATFORM_WORD) + QStringLiteral(")");
}

std::vector<std::pair<QByteArray, QByteArray>> AppIdentity::wireHeaders() {
    return {{QByteArrayLiteral("User-Agent"), userAgent().toUtf8()}};
}

std::optional<QString> AppIdentity::deviceId() {
    return slot();
}

void AppIdentity::resetForTests() {
    slot().reset();
}

}  // namespace talemo::config
