#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace talemo::platform {
class Preferences;
}  // namespace talemo::platform

namespace talemo::config {

// Who the client is: its version, user agent and device id, and the headers every HTTP request carries.
// Process-wide; `init` runs once at start-up before any HTTP client is made.
class AppIdentity {
public:
    // Where the device id is kept. `load` gives the stored id, none when nothing is stored, and throws when
    // the store cannot be read; `store` throws when it cannot write.
    struct DeviceIdStore {
        std::function<std::optional<QString>()> load;
        std::function<void(const QString&)> store;
    };
    // The text preference "device_id" of `prefs` (which must outlive the store's use).
    static DeviceIdStore prefsStore(platform::Preferences& prefs);
    // prefsStore on the process-wide preferences.
    static DeviceIdStore defaultStore();

    // Loads the device id, or makes one (16 random bytes as 32 lowercase hex digits) and stores it when none
    // is stored or the stored one is empty. Any failure leaves the device id absent for this run, silently.
    static void init(DeviceIdStore store = defaultStore());

    // The application version of this build.
    static QString version();
    // "talemo/" + version + " (" + the platform word of this build + ")".
    static QString userAgent();
    // A new list with exactly one header, "User-Agent".
    static std::vector<std::pair<QByteArray, QByteArray>> wireHeaders();
    // None before init, or when the device id could not be loaded or stored.
    static std::optional<QString> deviceId();

    // Forgets the device id (tests).
    static void resetForTests();
};

}  // namespace talemo::config
