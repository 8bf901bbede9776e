#pragma once

// The words of what started a scenario run ("button", "schedule", ...), shared by the console's run rows
// and the journal.

#include <QString>

namespace talemo::control {

// The translation key "control.run.by." + trigger of a known trigger, null for any other.
const char* runTriggerKey(const QString& trigger);

}  // namespace talemo::control
