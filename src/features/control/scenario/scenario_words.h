#pragma once

// The words the scenario list shows for a scenario: its schedule, its last run and its one-line
// description, the titles of event codes, and who may start it by hand.

#include <QDateTime>
#include <QSet>
#include <QString>

#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/translator.h"

namespace talemo::control {

// The fixed English title of an event code ("On Button"), the code itself for an unknown one.
QString controlEventTitle(const QString& event);

// A schedule ({"mode", "every", "times", "days", "tz"}) in words; empty for an unknown mode.
QString scheduleWords(const i18n::Translator& tr, const Json& schedule);
// When and how the run went: the time of day (today), "yesterday" or "n days ago" by the calendar dates
// of `now`'s zone, its status and who started it, joined by " · ".
QString lastRunWords(const i18n::Translator& tr, const contracts::ControlRunPayload& run,
                     const QDateTime& now);
// Event titles (the schedule in words after "On Schedule"), card, inputs, outputs, connections.
QString scenarioSubtitle(const i18n::Translator& tr, const contracts::ControlScenarioSummary& scenario);

bool canRunScenario(const contracts::ControlScenarioSummary& scenario, const QSet<QString>& rights);
bool canRunAsEvent(const contracts::ControlScenarioSummary& scenario, const QSet<QString>& rights,
                   const QSet<QString>& features);

}  // namespace talemo::control
