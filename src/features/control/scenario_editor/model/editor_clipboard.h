#pragma once

// Nodes copied through the system clipboard as plain text: a JSON object marked "control-nodes" (version 1)
// holding the copied nodes, the wires among them and the variables they use. The same functions duplicate
// and delete nodes inside one graph. They change the graph in place and record nothing; the editor's
// commands redraw and keep the undo step.
//
//   const QString text = copyNodes(graph, {"n1", "n2"});
//   if (auto pasted = pasteNodes(graph, text, {300, 200}, accepts)) select(pasted->ids);

#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "features/control/scenario_graph.h"

namespace talemo::control {

// A clipboard text larger than this is not read at all.
inline constexpr qsizetype kClipboardLimit = 4 * 1024 * 1024;

struct PasteResult {
    QStringList ids;  // the nodes added, in paste order
    int leftOut = 0;  // nodes whose type the filter refused
};

// The variables a node uses: its "variable" prop (getters and setters) and every prop bound as {"var": n}.
QSet<QString> variablesOf(const GraphNode& node);
QString copyNodes(const ScenarioGraph& graph, const QStringList& ids);
// None when the text holds no copied nodes, is larger than `limit` bytes, or holds an element of the wrong
// kind (the graph is then unchanged: a paste applies whole or not at all). The group's top-left bound lands
// on `at`.
std::optional<PasteResult> pasteNodes(ScenarioGraph& graph, const QString& text, QPointF at,
                                      const std::function<bool(const QString&)>& accepts,
                                      qsizetype limit = kClipboardLimit);
// Copies of the nodes and the wires among them, 24 units right of and below the originals.
QStringList duplicateNodes(ScenarioGraph& graph, const QStringList& ids);
void deleteNodes(ScenarioGraph& graph, const QStringList& ids);

}  // namespace talemo::control
