#pragma once

// The least of the safe keyring that the friends state uses: adopting the key of a new safe and forgetting
// the key of a safe that is gone.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>

#include "core/state/provider.h"

namespace talemo::safes {

// What a new safe is made of: the password derivation's costs and salt, the sealed check text and the key.
struct SafeNewVault {
    std::int64_t ops = 0;
    std::int64_t mem = 0;
    QString salt;   // standard base64
    QString check;  // the sealed check value
    QByteArray key;
};

class SafeKeyring {
public:
    virtual ~SafeKeyring() = default;
    // Keeps the key of a new safe; a failure to store it is logged, not passed on.
    virtual QCoro::Task<> adopt(QString conversationId, QByteArray key);
    virtual void forget(const QString& conversationId);
};

extern const state::Provider<std::shared_ptr<SafeKeyring>> safeKeyringProvider;

}  // namespace talemo::safes
