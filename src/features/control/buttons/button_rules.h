#pragma once

// The rules of the console's scenario buttons and their run form, without widgets: which buttons a row
// shows and in what order, what the row offers, a button's tooltip and elapsed time, the road a press takes,
// and how the run form starts its fields and reads them back.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/control/control_scenario_io.gen.h"
#include "core/json/value.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::control {

struct PinTile;

// ---- the row

// The scenarios with a button: those with an order first, by order and then list place, then the rest in
// list order.
std::vector<contracts::ControlScenarioSummary> buttonsInOrder(
    const std::vector<contracts::ControlScenarioSummary>& scenarios);
// The enabled scenarios the user may press, as buttonsInOrder orders them.
std::vector<contracts::ControlScenarioSummary> rowButtons(
    const std::vector<contracts::ControlScenarioSummary>& scenarios,
    const contracts::ControlPayload& control);

struct RowGates {
    bool mayEdit = false;
    bool addShown = false;
    bool reorder = false;
    bool stop = false;
    bool lookup = false;
    bool pins = false;
    bool operator==(const RowGates&) const = default;
};
RowGates rowGates(const contracts::ControlPayload& control, const QSet<QString>& features, bool phone,
                  bool pinsLoaded);

// The key of a scenario version in the command cache: id "@" version.
QString commandKey(const contracts::ControlScenarioSummary& scenario);
// A command cut for a tooltip: past 60 characters its first 59 and "…", never splitting a character.
QString cutCommand(const QString& command);

// The tooltip of a button: the stop hint alone for a running scenario when stop is offered, else its
// connections (the RCON command when known), the confirmation and the fields, joined by " · ".
std::optional<QString> buttonTipOf(const i18n::Translator& tr,
                                   const contracts::ControlScenarioSummary& scenario, bool stopOffered,
                                   const std::map<QString, std::optional<QString>>& commands);
// The tooltip of a pinned button (label, control and server, then the stop hint or the connections line,
// then the failure), line by line.
QString pinTipOf(const i18n::Translator& tr, const PinTile& tile, bool canStop);

// Whole minutes ":" two-digit seconds since `startedAt` (ISO-8601), clamped to 0 ... 359999 s; an
// unreadable instant counts as 0.
QString elapsedText(const QString& startedAt, std::int64_t nowMs);

// ---- pulling a pill out of the row onto the rail

// How far a pointer moves before a pull out of a row without reordering starts: the device's slop (1 for a
// mouse; else the touch slop, 18 when unknown), at least 6.
qreal pullThreshold(bool mouse, std::optional<qreal> touchSlop = std::nullopt);

// The letters of a pinned button's face.
QString pinLetters(const QString& label);

// The node a failed run stopped at: among the trace lines that name a node, the latest with level "error",
// else the latest one.
std::optional<QString> failedNodeOf(const std::vector<contracts::ControlTraceLine>& trace);
// When a run started, for the lists of past runs: the time in the zone (the local one unless given) as
// "dd.MM HH:mm:ss"; a text that is no ISO-8601 time comes back as it is.
QString runSummaryWhen(const QString& startedAt, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The node the run output opens the editor at: none after a run that ended well, else where it failed.
std::optional<QString> outputFocusNode(const contracts::ControlRunPayload& run);

// ---- the run road

enum class RunRoad { direct, confirm, form, eventTest };
RunRoad runRoadOf(const contracts::ControlScenarioSummary& scenario);
// "On Server Message" or "On WS Message" for an event test.
QString eventTestName(const contracts::ControlScenarioSummary& scenario);

// ---- the run form

// Words for a value type ("control.type.string", ...; any other type as it is).
QString inputTypeLabel(const i18n::Translator& tr, const QString& type);

// The text a field starts with for a default value.
QString initialText(const json::Value& value);

// The starting values of a form: switches, choices and free texts by input name.
struct RunFormStart {
    std::vector<std::pair<QString, bool>> bools;
    std::vector<std::pair<QString, QString>> picked;
    std::vector<std::pair<QString, QString>> texts;
};
RunFormStart runFormStart(const std::vector<contracts::ControlScenarioInput>& inputs,
                          const std::map<QString, QString>& presets);
// The JSON text of every value, texts first, then switches, then choices; a form is dirty when it differs
// from the one taken at opening.
QString runFormSnapshot(const RunFormStart& values);

// A number typed into the form: "," is the decimal sign only in a text without "." with one comma that does
// not look like a thousands group ("1,000"); such a text is no number.
std::optional<Json> formNumber(const QString& text);

// The values of a submitted form, or the translation key and the name of the first value that does not read.
struct RunFormResult {
    Json values = Json::object();
    QString errorKey;
    QString errorName;
    bool ok() const { return errorKey.isEmpty(); }
};
RunFormResult runFormValues(const std::vector<contracts::ControlScenarioInput>& inputs,
                            const RunFormStart& current);

}  // namespace talemo::control
