#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "core/state/provider.h"

namespace talemo::platform {

class Preferences;

// Where the message colour memory keeps its choices: one text (the memory's own JSON), shared by all
// accounts of the profile.
class MessageColorStore {
public:
    virtual ~MessageColorStore() = default;
    // The stored text; none when nothing is stored.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Stores `text`, replacing what was stored; throws when it could not be stored.
    virtual QCoro::Task<> write(QString text) = 0;
};

// The store on the preferences, under the key "classic.messageColorMemory.v1".
class PrefsColorStore : public MessageColorStore {
public:
    static constexpr const char* key = "classic.messageColorMemory.v1";

    // `prefs` must outlive the store.
    explicit PrefsColorStore(Preferences& prefs);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString text) override;

private:
    Preferences& prefs_;
};

// The store of the message colour memory: PrefsColorStore on the process-wide preferences.
extern const state::Provider<std::shared_ptr<MessageColorStore>> messageColorStoreProvider;

}  // namespace talemo::platform
