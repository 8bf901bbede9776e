#pragma once

// A composer draft store in memory: the stored record of each key, for tests to fill and read back.

#include <map>
#include <optional>

#include "features/conversations/data/composer_drafts.h"

namespace talemo::test {

class MemoryDraftStore : public conversations::ComposerDraftStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = data.find(key);
        co_return it == data.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<> write(QString key, QString value) override {
        data[key] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        data.erase(key);
        co_return;
    }
    std::map<QString, QString> data;
};

}  // namespace talemo::test
