#pragma once

// Where the console history of an account is kept: one sealed value per user (it can hold passwords typed
// into a game console), never in clear, removed when the account's data is wiped from the device.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/state/provider.h"

namespace talemo::platform {
class DataProtection;
}  // namespace talemo::platform

namespace talemo::control {

using ControlHistoryMap = std::map<QString, QStringList>;

class ControlHistoryStore {
public:
    virtual ~ControlHistoryStore() = default;
    // The user's history by channel; an empty map when none is stored. Throws when it could not be read.
    virtual QCoro::Task<ControlHistoryMap> read(QString userId) = 0;
    virtual QCoro::Task<> write(QString userId, ControlHistoryMap history) = 0;
    virtual QCoro::Task<> remove(QString userId) = 0;
};

// The preferences key of a user's sealed history.
QString controlHistoryKey(const QString& userId);

// The store on the process-wide preferences, sealed with the key `protection` gives (none: the device's
// data protection key, DataProtection::shared).
using ProtectionSource = std::function<QCoro::Task<std::shared_ptr<const platform::DataProtection>>()>;
std::shared_ptr<ControlHistoryStore> sealedControlHistoryStore(ProtectionSource protection = {});

extern const state::Provider<std::shared_ptr<ControlHistoryStore>> controlHistoryStoreProvider;
// The signed-in user whose history the controller keeps; none: the history stays in memory only.
extern const state::Provider<std::optional<QString>> controlHistoryUserProvider;

// For the accounts hub: the user's stored console history goes with the account's data.
QCoro::Task<> removeAccountControlHistory(std::shared_ptr<ControlHistoryStore> store, QString userId);

}  // namespace talemo::control
