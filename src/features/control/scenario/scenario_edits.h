#pragma once

// The edits that change several parts of a graph at once: a literal text turned into a text built from
// declared values, the removal of a pin a node's props added, and the deletion of a declared value with
// everything that uses it. They work in place and ask nothing; confirmations are the caller's.

#include <QString>
#include <QStringList>
#include <vector>

#include "core/contracts/control/control_catalog.gen.h"
#include "features/control/scenario_graph.h"

namespace talemo::control {

struct InsertedValue {
    QString formatId;
    QStringList getterIds;
};

struct FormatOfText {
    QString format;
    QStringList names;
};

struct ValueUses {
    QStringList bound;  // ids of nodes with a prop {"var": name}
    QStringList nodes;  // ids of nodes whose "variable" is the name
    int wires = 0;
};

// "{name}" of a declared input or variable becomes "{k}", k its place among the names in order of first
// appearance; other braces stay.
FormatOfText formatOfText(const ScenarioGraph& graph, const QString& text);
// Feeds the target's pin from a new "format_text" node at (x, y) built from the pin's literal text.
InsertedValue insertValue(ScenarioGraph& graph, const QString& targetId, const QString& pin, double x,
                          double y);
// True when the pin was an added pin and is gone.
bool removeAddedPin(ScenarioGraph& graph, GraphNode& node, const contracts::CatalogNode* catalogNode,
                    const QString& pin, bool isOutput);
// The format text without every "{index}", the higher placeholders renumbered.
QString dropArg(const QString& format, int index);
// kind: "input", "output", anything else the variables.
ValueUses usesOfValue(const ScenarioGraph& graph, const QString& kind, const QString& name);
bool valueWire(const ScenarioGraph& graph, const GraphWire& wire, const QString& kind, const QString& name);
// Removes the value (the one at `index` of its list, when still there) and its uses. The getters of a
// variable of the same name as a deleted input stay while that variable does.
void deleteValue(ScenarioGraph& graph, const QString& kind, const QString& name);

}  // namespace talemo::control
