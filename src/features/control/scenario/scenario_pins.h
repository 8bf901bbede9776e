#pragma once

// The pins of a node, derived each time from its catalog entry, its props and the graph's declared values
// (nothing of them is stored), with the texts shown for props, pin values and channel lists.
//
//   KnotTypes knots(graph, catalog, controlId, refs, selfId);   // once per graph revision
//   const NodePins pins = pinsOf(node, graph, catalog, controlId, refs, selfId, &knots);

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/contracts/control/catalog_pin.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/translator.h"
#include "features/control/scenario_graph.h"

namespace talemo::control {

struct NodePins {
    std::vector<contracts::CatalogPin> ins;
    std::vector<contracts::CatalogPin> outs;
};

using ScenarioRefs = std::vector<contracts::ControlScenarioRef>;

// True for a knot (a reroute point): the type "reroute" or a catalog node of dynamic kind "reroute".
bool isRerouteNode(const GraphNode& node, const contracts::ControlCatalog& catalog);

// The types the knots of one graph carry, found once: each knot is typed from upstream, else downstream,
// with every knot visited at most once per question; a knot met again on its own path (a cycle) is "any".
class KnotTypes {
public:
    KnotTypes(const ScenarioGraph& graph, const contracts::ControlCatalog& catalog, QString controlId,
              const ScenarioRefs& refs, std::optional<QString> selfId);
    QString typeOf(const QString& knotId) const;

private:
    std::optional<QString> pinType(const QString& nodeId, const QString& pin, bool output,
                                   QSet<QString>& path) const;
    QString knot(const QString& id, QSet<QString>& path) const;

    const ScenarioGraph& graph_;
    const contracts::ControlCatalog& catalog_;
    QString controlId_;
    const ScenarioRefs& refs_;
    std::optional<QString> selfId_;
    QHash<QString, const GraphNode*> byId_;
    QHash<QString, std::vector<const GraphWire*>> into_;   // knot id -> wires into its "in"
    QHash<QString, std::vector<const GraphWire*>> outOf_;  // knot id -> wires out of its "out"
    mutable QHash<QString, QString> known_;
};

// The node's pins; `knots`, when given, answers the knots' types (else they are typed for this call).
NodePins pinsOf(const GraphNode& node, const ScenarioGraph& graph, const contracts::ControlCatalog& catalog,
                const QString& controlId, const ScenarioRefs& refs, const std::optional<QString>& selfId,
                const KnotTypes* knots = nullptr);

// A pin the node's props made and the user may remove again.
bool isAddedPin(const GraphNode& node, const contracts::CatalogNode* catalogNode, const QString& pin,
                bool isOutput);
// The number of format arguments, 0..16.
int argCount(const GraphNode& node);
// props[key] as a list of texts (an absent key or a value that is not a list gives none).
QStringList listProp(const GraphNode& node, const QString& key);
// The scenario a call node targets, or null.
const contracts::ControlScenarioRef* targetOf(const GraphNode& node, const ScenarioRefs& refs,
                                              const QString& controlId, const std::optional<QString>& selfId);
// The type a knot carries (typed alone; KnotTypes types a whole graph at once).
QString rerouteType(const GraphNode& node, const ScenarioGraph& graph,
                    const contracts::ControlCatalog& catalog, const QString& controlId,
                    const ScenarioRefs& refs, const std::optional<QString>& selfId);
// The title a node shows; `fallback` names a button event whose label is blank.
QString nodeTitle(const GraphNode& node, const contracts::ControlCatalog& catalog, const QString& fallback);
// The text of a pin's literal value (none: the default for a pin with `spaces`, else empty).
QString chipText(const contracts::CatalogPin& pin, const std::optional<Json>& value);
// The ids of a "channels" value, or none for "all" and anything that is not a list.
std::optional<QStringList> channelsOf(const Json& value);
QString channelsWords(const i18n::Translator& tr, const Json& value, const QHash<QString, QString>& labels);

}  // namespace talemo::control
