#pragma once

// The form of a node's test run: a modal 398 wide without a close button ("control-node-run-form") that
// lists the node's inputs with where each comes from, asks for the ones nobody knows (fields in the
// monospace face, the first focused, Enter runs), previews the values the server works out through pure
// nodes (one request 350 ms after the last keystroke on the given clock; only the newest answer applies),
// and warns before a node that acts outside. Completes with the typed texts by input key, or none when
// cancelled.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/i18n/translator.h"
#include "features/control/scenario_editor/model/editor_runs.h"

class QWidget;

namespace talemo::state {
class Clock;
}

namespace talemo::control {

using RunPreview = std::function<QCoro::Task<std::optional<contracts::ControlNodeInputs>>(KnownValues)>;

struct NodeRunFormAsk {
    contracts::CatalogNode catalogNode{};
    QString title{};
    std::vector<RunInput> inputs{};
    KnownValues known{};
    QHash<QString, QString> answers{};
    std::optional<QString> warning{};
    RunPreview preview{};
};

QCoro::Task<std::optional<QHash<QString, QString>>> showNodeRunForm(QWidget* context, i18n::Translator tr,
                                                                    state::Clock* clock, NodeRunFormAsk ask);

}  // namespace talemo::control
