#include "features/shell/last_place/last_place_store.h"

#include <stdexcept>

#include "core/platform/preferences.h"

namespace talemo::shell {

const state::Provider<std::shared_ptr<LastPlaceStore>> lastPlaceStoreProvider(
    "lastPlaceStoreProvider",
    [](state::Ref&) -> std::shared_ptr<LastPlaceStore> { return std::make_shared<PrefsLastPlaceStore>(); });

QCoro::Task<std::optional<QString>> PrefsLastPlaceStore::read() {
    platform::Preferences& prefs = platform::Preferences::instance();
    const std::optional<QString> text = prefs.text(QLatin1String(kLastPlaceKey));
    // An unreadable file reads as absent; say so instead, so nothing takes it for "no place".
    if (prefs.unreadable()) throw std::runtime_error("preferences could not be read");
    co_return text;
}

QCoro::Task<> PrefsLastPlaceStore::write(QString text) {
    if (!platform::Preferences::instance().setText(QLatin1String(kLastPlaceKey), text)) {
        throw std::runtime_error("preferences not saved");
    }
    co_return;
}

QCoro::Task<> PrefsLastPlaceStore::remove() {
    if (!platform::Preferences::instance().remove(QLatin1String(kLastPlaceKey))) {
        throw std::runtime_error("preferences not saved");
    }
    co_return;
}

}  // namespace talemo::shell
