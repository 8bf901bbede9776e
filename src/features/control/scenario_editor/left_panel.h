#pragma once

// The editor's left column below its find field: the declared inputs, outputs and variables in foldable
// sections, each value a row that opens its form (InlineValue) under itself, and the scenario's events.
// It keeps no state: the page hands it the graph and its actions on every refresh; rows are made again only
// when what they show changes (names, types, the open form, folding), so a form being typed in stays.

#include <QHash>
#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/translator.h"
#include "features/control/scenario_graph.h"

class QWidget;

namespace talemo::control {

struct LeftPanelInputs {
    i18n::Translator tr;
    const ScenarioGraph* graph = nullptr;
    const contracts::ControlCatalog* catalog = nullptr;
    QString scenarioName;
    bool readOnly = false;
    // Text channels of the server: id to name.
    QHash<QString, QString> channelNames;
    std::optional<QString> selectedValue, freshValue;
    QSet<QString> folded;
    // The graph's generation: forms opened on an older graph commit nothing.
    int epoch = 0;
    std::function<void(const QString& kind)> add;
    // Commits a value; false when refused (a name another value holds, a form from an older graph).
    std::function<bool(const QString& kind, const QString& name, const GraphValue& value, int epoch)> update;
    std::function<void(const QString& kind, const QString& name)> remove;
    std::function<void(const QString& id)> selectNode;
    std::function<void(std::optional<QString> key)> selectValue;
    std::function<void(const QString& section)> toggleFold;
    // The row menu of a value, at a global point (a secondary press on its row).
    std::function<void(const QString& kind, const QString& name, QPoint global)> menu;
    // A press on a row that may begin dragging the value.
    std::function<void(QWidget* row, QPoint at, const QString& kind, const QString& name)> drag;
    // The type menu and the channel list, anchored at a global rectangle.
    std::function<void(const QString& kind, const QString& name, QRectF anchor)> pickType;
    std::function<void(QRectF anchor, std::vector<std::pair<QString, QString>> items,
                       std::function<void(const QString&)> pick)>
        pickFrom;
};

// What the rows show, for RowColumn::fill: the same text keeps the rows.
QString leftPanelSignature(const LeftPanelInputs& in);
std::vector<QWidget*> leftPanelRows(const LeftPanelInputs& in);
// Brings rows that stay up to date: starting values and the open form's fields that are not being typed in.
void followLeftPanel(QWidget* root, const LeftPanelInputs& in);

// The pill that follows the pointer while a value is dragged ("control-value-drag"): its type dot and name.
QWidget* valueDragPill(const GraphValue& value);

// The short text of a value's start: "# general" for a channel, a list as "[a, b]", else its text.
QString valueStartsWith(const GraphValue& value, const QHash<QString, QString>& channelNames);
// The words under an event row's title; empty for none.
QString eventWords(const i18n::Translator& tr, const GraphNode& node);

}  // namespace talemo::control
