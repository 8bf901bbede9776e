#pragma once

// The run form of a scenario, in its least form: a centred dialog with the look's title, body and
// consequence line, one field per input (a switch for a boolean, a text field for anything else, started
// with the look's preset or the input's default) and cancel and go. Completes with the values by input name,
// or none when closed without going.

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/contracts/control/control_scenario_io.gen.h"
#include "core/i18n/translator.h"
#include "core/json/value.h"
#include "features/control/cards/card_rules.h"

class QWidget;

namespace talemo::control {

struct RunFormAsk {
    QString controlName;
    QString scenarioName;
    std::vector<contracts::ControlScenarioInput> inputs;
    bool confirm = false;
    std::optional<RunFormLook> look;
};

QCoro::Task<std::optional<Json>> showRunForm(QWidget* context, i18n::Translator tr,
                                             std::optional<QRect> anchor, RunFormAsk ask);

// The value of one text field for an input of `type`: numbers with "," read as ".", JSON for "json" and
// "array", an empty field as none; an unreadable one as the translation key of its error.
struct RunFormValue {
    std::optional<Json> value;
    QString errorKey;
};
RunFormValue runFormValue(const QString& type, const QString& text);

}  // namespace talemo::control
