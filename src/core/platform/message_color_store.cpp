#include "core/platform/message_color_store.h"

#include <stdexcept>

#include "core/platform/preferences.h"

namespace talemo::platform {

PrefsColorStore::PrefsColorStore(Preferences& prefs) : prefs_(prefs) {}

QCoro::Task<std::optional<QString>> PrefsColorStore::read() {
    if (prefs_.unreadable())
        throw std::runtime_error("preferences: the stored preferences could not be read");
    co_return prefs_.text(QString::fromLatin1(key));
}

QCoro::Task<> PrefsColorStore::write(QString text) {
    if (!prefs_.setText(QString::fromLatin1(key), text)) {
        throw std::runtime_error("preferences: the message colour memory could not be stored");
    }
    co_return;
}

const state::Provider<std::shared_ptr<MessageColorStore>> messageColorStoreProvider(
    "messageColorStoreProvider", [](state::Ref&) -> std::shared_ptr<MessageColorStore> {
        return std::make_shared<PrefsColorStore>(Preferences::instance());
    });

}  // namespace talemo::platform
