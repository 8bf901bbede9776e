#pragma once

// A container for the shell's rail and coins on the fake gateway: the translations, preferences in memory
// (the coins and the open folders) and the signed-in user "me".

#include <map>
#include <memory>

#include "../friends/friends_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "features/rail/rail_layout_controller.h"
#include "features/shell/mobile_coins.h"

namespace talemo::test {

class MemoryPrefs : public platform::PrefsStore {
public:
    platform::PrefEntries readAll() override { return {entries.begin(), entries.end()}; }
    bool set(const QString& key, const platform::PrefValue& value) override {
        entries.insert_or_assign(key, value);
        ++writes;
        return true;
    }
    bool remove(const QString& key) override { return entries.erase(key) > 0; }
    std::map<QString, platform::PrefValue> entries;
    int writes = 0;
};

struct ShellPrefs {
    std::shared_ptr<MemoryPrefs> store = std::make_shared<MemoryPrefs>();
    std::shared_ptr<platform::Preferences> prefs = std::make_shared<platform::Preferences>(store);
};

// Holds the preferences ahead of the container fixture: list it before ContainerFixture among the bases.
struct WithShellPrefs {
    ShellPrefs prefs;
};

inline std::vector<state::Override> shellOverrides(const ShellPrefs& p) {
    return {i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            shell::mobileCoinsPreferencesProvider.overrideWithValue(p.prefs.get()),
            rail::railPreferencesProvider.overrideWithValue(p.prefs.get())};
}

}  // namespace talemo::test
