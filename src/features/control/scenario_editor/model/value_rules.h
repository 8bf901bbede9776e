#pragma once

// The rules of declared values and properties that hold no state: value names, defaults typed into the
// inline value editor, array defaults, channel lists, schedule times and the names of channel variables.

#include <QString>
#include <QStringList>
#include <optional>

#include "features/control/scenario_graph.h"

namespace talemo::control {

// A letter or underscore, then up to 39 letters, digits or underscores, and none of the reserved words.
bool validValueName(const QString& name);
// Whether a value of `kind` ("input", "output", "variable") may be renamed to `name`: a good name that no
// other value of its own list holds; inputs and variables also share one namespace, because getters and
// setters find a value by name among both.
bool freeValueName(const ScenarioGraph& graph, const QString& kind, const QString& current,
                   const QString& name);
// The elements of an array default: a JSON list's elements as texts, other text as one element.
QStringList defaultElements(const QString& text);
// A default typed as text, read for the value's type; none for an empty text of most types. A number that
// does not read sets `badNumber`.
std::optional<Json> parseDefault(const QString& text, const QString& type, bool* badNumber = nullptr);
// The text a default shows in its field.
QString defaultText(const GraphValue& value);
// "all" gives "all"; otherwise the id leaves the list or joins it, and an empty list becomes "all".
Json toggleChannel(const Json& value, const QString& id);
// "H:MM" or "HH:MM" within a day, as "HH:MM"; none for anything else.
std::optional<QString> scheduleTime(const QString& text);
// The schedule with a typed time added to its "times" (kept sorted, each once; entries that are not text
// turned into text); none for a bad time.
std::optional<Json> addScheduleTime(const Json& schedule, const QString& text);
// The name of a new channel variable for a channel called `channelName`, free among inputs and variables.
QString channelVariableName(const ScenarioGraph& graph, const QString& channelName);
// The next name of a dynamic row ("field4" after field1, field2, field3).
QString nextRowName(const QStringList& taken, const QString& stem);

}  // namespace talemo::control
