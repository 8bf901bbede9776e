#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "core/state/provider.h"

namespace talemo::platform {

class Preferences;

// Where the message colour memory keeps its choices: one text (the memory's own JSON) per account.
class MessageColorStore {
public:
    virtual ~MessageColorStore() = default;
    // The stored text; none when nothing is stored.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Stores `text`, replacing what was stored; throws when it could not be stored.
    virtual QCoro::Task<> write(QString text) = 0;
};

// The store on the preferences: an account's memory under "classic.messageColorMemory.v1." followed by its
// user id. Until the account has written its own, it starts from the entry once shared by all accounts,
// "classic.messageColorMemory.v1", which is left as it is for the other accounts. Without a user id the store
// is that shared entry.
class PrefsColorStore : public MessageColorStore {
public:
    static constexpr const char* key = "classic.messageColorMemory.v1";

    // `prefs` must outlive the store.
    explicit PrefsColorStore(Preferences& prefs, std::optional<QString> userId = std::nullopt);

    // The key of an account's memory.
    static QString keyFor(const QString& userId);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString text) override;

private:
    Preferences& prefs_;
    std::optional<QString> userId_;
};

// The store of the message colour memory of no account: PrefsColorStore on the process-wide preferences.
extern const state::Provider<std::shared_ptr<MessageColorStore>> messageColorStoreProvider;
// The store of one account's message colour memory, by user id.
extern const state::ProviderFamily<std::shared_ptr<MessageColorStore>, QString>
    accountMessageColorStoreProvider;

}  // namespace talemo::platform
