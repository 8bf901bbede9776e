#pragma once

// The texts of a scenario run in the console: its duration, who or what started it, its trigger's icon, and
// the clock of a running run.

#include <QString>
#include <cstdint>
#include <optional>

#include "shared/widgets/app_icon.h"

namespace talemo::i18n {
class Translator;
}

#include "features/control/control_scenarios/scenario_icons.h"

namespace talemo::control {

// From a minute on "M:SS"; from 10 s one decimal, below two ("1,23 s" in Russian).
QString consoleRunTook(const i18n::Translator& tr, std::int64_t ms);
// The starter's name alone for webhook and call runs; else the trigger's words and the name.
QString consoleRunBy(const i18n::Translator& tr, const QString& trigger, const QString& actor);
ui::AppIconName consoleRunIcon(const QString& trigger);

// Whole seconds from `from` to `now`, clamped to 0 ... 359999 (a start in the future reads 0).
std::int64_t runClockSeconds(std::int64_t fromMs, std::int64_t nowMs);
// "M:SS" of whole seconds (at most "5999:59").
QString runClockText(std::int64_t seconds);
// Milliseconds since the epoch of an ISO-8601 time; none when it does not read.
std::optional<std::int64_t> instantMs(const QString& iso);

}  // namespace talemo::control
