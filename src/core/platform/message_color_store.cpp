#include "core/platform/message_color_store.h"

#include <stdexcept>

#include "core/platform/preferences.h"

namespace talemo::platform {

PrefsColorStore::PrefsColorStore(Preferences& prefs, std::optional<QString> userId)
    : prefs_(prefs), userId_(std::move(userId)) {}

QString PrefsColorStore::keyFor(const QString& userId) {
    return QString::fromLatin1(key) + u'.' + userId;
}

QCoro::Task<std::optional<QString>> PrefsColorStore::read() {
    if (prefs_.unreadable())
        throw std::runtime_error("preferences: the stored preferences could not be read");
    if (userId_) {
        std::optional<QString> own = prefs_.text(keyFor(*userId_));
        if (own) co_return own;
    }
    co_return prefs_.text(QString::fromLatin1(key));
}

QCoro::Task<> PrefsColorStore::write(QString text) {
    const QString where = userId_ ? keyFor(*userId_) : QString::fromLatin1(key);
    if (!prefs_.setText(where, text)) {
        throw std::runtime_error("preferences: the message colour memory could not be stored");
    }
    co_return;
}

const state::Provider<std::shared_ptr<MessageColorStore>> messageColorStoreProvider(
    "messageColorStoreProvider", [](state::Ref&) -> std::shared_ptr<MessageColorStore> {
        return std::make_shared<PrefsColorStore>(Preferences::instance());
    });

const state::ProviderFamily<std::shared_ptr<MessageColorStore>, QString> accountMessageColorStoreProvider(
    "accountMessageColorStoreProvider",
    [](state::Ref&, const QString& userId) -> std::shared_ptr<MessageColorStore> {
        return std::make_shared<PrefsColorStore>(Preferences::instance(), userId);
    });

}  // namespace talemo::platform
