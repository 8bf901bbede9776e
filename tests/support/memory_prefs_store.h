#pragma once

// A preferences store in memory for tests: what is set stays readable, nothing is written anywhere.

#include <algorithm>

#include "core/platform/prefs_store.h"

namespace talemo::test {

class MemoryPrefsStore : public platform::PrefsStore {
public:
    platform::PrefEntries entries;
    platform::PrefEntries readAll() override { return entries; }
    bool set(const QString& key, const platform::PrefValue& value) override {
        for (auto& entry : entries)
            if (entry.first == key) {
                entry.second = value;
                return true;
            }
        entries.emplace_back(key, value);
        return true;
    }
    bool remove(const QString& key) override {
        std::erase_if(entries, [&](const auto& e) { return e.first == key; });
        return true;
    }
};

}  // namespace talemo::test
