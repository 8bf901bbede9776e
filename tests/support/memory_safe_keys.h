#pragma once

// Safe key stores in memory: a flat name space (what the Secret Service or the sealed file hold) and a
// store that records what the keyring asked of it.

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "features/safes/safe_key_store.h"

namespace talemo::test {

class MemorySecrets : public safes::FlatSecrets {
public:
    QCoro::Task<QMap<QString, std::optional<QString>>> entries() override {
        if (failing) throw std::runtime_error("secrets down");
        co_return QMap<QString, std::optional<QString>>(values);  // a copy: co_return would move the member
    }
    QCoro::Task<> write(QString name, QString value) override {
        if (failing) throw std::runtime_error("secrets down");
        values.insert(name, value);
        co_return;
    }
    QCoro::Task<> erase(QString name) override {
        if (failing) throw std::runtime_error("secrets down");
        values.remove(name);
        erased << name;
        co_return;
    }
    QMap<QString, std::optional<QString>> values;
    QStringList erased;
    bool failing = false;
};

// Records each call in `calls` ("load 7", "wipe 7,8", "save 7 42", "remove 7 42", "removeUser 7").
class RecordingSafeKeyStore : public safes::SafeKeyStore {
public:
    QCoro::Task<QMap<QString, QByteArray>> load(QString userId) override {
        calls << QStringLiteral("load ") + userId;
        if (failLoad) throw std::runtime_error("store down");
        co_return stored.value(userId);
    }
    QCoro::Task<> save(QString userId, QString safeId, QByteArray key) override {
        calls << QStringLiteral("save ") + userId + u' ' + safeId;
        if (failSave) throw std::runtime_error("store down");
        stored[userId].insert(safeId, key);
        co_return;
    }
    QCoro::Task<> remove(QString userId, QString safeId) override {
        calls << QStringLiteral("remove ") + userId + u' ' + safeId;
        stored[userId].remove(safeId);
        co_return;
    }
    QCoro::Task<> wipeExcept(QStringList keep) override {
        calls << QStringLiteral("wipe ") + keep.join(u',');
        for (auto it = stored.begin(); it != stored.end();) {
            it = keep.contains(it.key()) ? std::next(it) : stored.erase(it);
        }
        co_return;
    }
    QCoro::Task<> removeUser(QString userId) override {
        calls << QStringLiteral("removeUser ") + userId;
        stored.remove(userId);
        co_return;
    }
    QMap<QString, QMap<QString, QByteArray>> stored;
    QStringList calls;
    bool failLoad = false;
    bool failSave = false;
};

}  // namespace talemo::test
