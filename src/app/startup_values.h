#pragma once

// The values start-up gathers whose types belong to other parts of the frame, named once here.

#include <memory>
#include <optional>

#include "features/preferences/settings_state.h"

namespace talemo::i18n {
class I18nData;
}  // namespace talemo::i18n

namespace talemo::app {

// The translation tables, loaded once per process.
using Translations = std::shared_ptr<const i18n::I18nData>;
// The settings record read for a container; none when the read failed.
using SettingsBoot = std::optional<preferences::SettingsState>;

}  // namespace talemo::app
