#pragma once

// The run form of a scenario: the values of its inputs (a switch for a boolean, a choice for an input with
// choices, a text field for anything else) asked before a run, with the caller's look (a card button's
// texts) or the scenario's own. Beside a pressed button it is a card over the window that a press outside
// closes while nothing was changed; without a place to stand beside, a modal 520 wide. Escape always
// closes. Completes with the values by input name, or none when left.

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
    QString controlName = {};
    QString scenarioName = {};
    std::vector<contracts::ControlScenarioInput> inputs = {};
    bool confirm = false;
    std::optional<RunFormLook> look = std::nullopt;
    // Set: the form stands for a test of a scenario started by this event ("On WS Message").
    std::optional<QString> asEvent = std::nullopt;
    // The card stands to the right of the anchor instead of above it.
    bool beside = false;
};

QCoro::Task<std::optional<Json>> showRunForm(QWidget* context, i18n::Translator tr,
                                             std::optional<QRect> anchor, RunFormAsk ask);

}  // namespace talemo::control
