#pragma once

// One node of the graph canvas as a painter and a hit map, in graph units (the canvas scales them): the
// full form with its header, rows, chips and pins, the compact form of operators and the pill form of a
// variable read. It keeps nothing: all it shows comes from its inputs.

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "core/i18n/translator.h"
#include "features/control/scenario_editor/model/canvas_rules.h"
#include "features/control/scenario_editor/model/node_layout.h"

namespace talemo::ui {
struct Tokens;
}

namespace talemo::control {

struct NodeViewInputs {
    const GraphNode* node = nullptr;
    const NodeLayout* layout = nullptr;
    const contracts::ControlCatalog* catalog = nullptr;
    QString scenarioName{};
    bool selected = false;
    bool hasError = false;
    bool hasWarning = false;
    std::optional<QString> badge{};
    bool badgeFailed = false;
    std::optional<QString> trail{};
    bool hovered = false;
    bool frozen = false;
    bool locked = false;
    std::optional<bool> runnable{};
    QSet<QString> wiredInputs{};
    QSet<QString> wiredOutputs{};
    std::optional<PinRef> hotPin{};
    const QHash<QString, QString>* labels = nullptr;
    // Outputs of the node's last successful test run by pin name (a null value: the run gave nothing).
    std::optional<QHash<QString, Json>> gave{};
    // The input whose inline text field has the keyboard focus.
    std::optional<QString> focusField{};
    // Counts the replacements of `labels`, so that a picture drawn with older names is not reused.
    std::uint64_t labelsRevision = 0;
    bool propTaps = true;
    // Whether added pins may be removed here, and the added pin whose row part the pointer is over.
    bool pinRemoval = false;
    std::optional<PinRef> hoverAdded{};

    // Everything the picture shows but the node's place, as one text (the picture cache's key).
    QString pictureKey() const;
};

// The colours of the node views, read once per paint from the scheme.
struct NodeColours {
    QColor ground, shadow, accent, danger, warning, success, lineFaint, lineStrong, strong, main, muted,
        canvas;
    const ui::Tokens* tokens = nullptr;
    static NodeColours of(const ui::Tokens& tokens);
    QColor pin(const QString& type) const;
    QColor category(const contracts::CatalogNode* node) const;
};

enum class NodePieceKind { node, header, run, pin, value, prop, add, remove, badge, lock, status };
struct NodePiece {
    NodePieceKind kind = NodePieceKind::node;
    QString key{};
    QRectF rect{};  // graph units, relative to the node's top-left
    QString text{};
    QString pin{};
    bool output = false;
};

// The words for a pin type: its translation, else the type's own name; by reference, said so.
QString pinTypeWords(const i18n::Translator& tr, const QString& type, bool byRef = false);
// The title a node shows.
QString nodeViewTitle(const NodeViewInputs& in);
// The run button shows for a runnable catalog node while hovered or after a test run.
bool nodeShowsRun(const NodeViewInputs& in);
// The words in a prop chip.
QString propWords(const GraphNode& node, const contracts::CatalogProp& prop,
                  const QHash<QString, QString>& labels, const i18n::Translator& tr);
// The border of the node: its colour and width (compact and pill forms always draw 1).
std::pair<QColor, double> nodeFrame(const NodeViewInputs& in, const NodeColours& c);
// The tooltip of a failed trail ("failed:" and its text), or none.
std::optional<QString> trailTip(const std::optional<QString>& trail);

// The last-run value of an output, or none ("exec" outputs and outputs the run did not give).
std::optional<Json> gaveOf(const NodeViewInputs& in, const contracts::CatalogPin& pin);
// The one line of an output plate: the value's text ("control.node.empty" when empty), line breaks as
// blanks, at most 96 characters and "…".
QString gaveText(const Json& value, const i18n::Translator& tr);
// Where the field-key strip goes under the focused field, or none when the focused pin shows none.
std::optional<QPointF> fieldKeysAt(const NodeViewInputs& in);

// The row part of an added pin (input: the row's left half, output: its right half), or none when the pin is
// not one the node's props added, or removal is not offered.
std::optional<QRectF> addedPinPart(const NodeViewInputs& in, const PinRef& pin);
// The added pin whose row part holds the point (graph units, relative to the node), or none.
std::optional<PinRef> addedPinAt(const NodeViewInputs& in, QPointF at);

// The pieces of the view, outermost first (the node, then its controls).
std::vector<NodePiece> nodePieces(const NodeViewInputs& in, NodeMeasure& measure, const i18n::Translator& tr);
// Paints the view with its top-left at (0, 0) in graph units.
void paintNode(QPainter& p, const NodeViewInputs& in, const NodeColours& c, NodeMeasure& measure,
               const i18n::Translator& tr);
// Whether the view has plates over its surroundings: the last value of the output under the pointer, or the
// key strip under the field being typed in.
bool nodeHasOverlays(const NodeViewInputs& in);
// Everything paintNodeOverlays may paint, from the node's top-left corner (empty when it paints nothing).
QRectF nodeOverlayReach(const NodeViewInputs& in, NodeMeasure& measure, const i18n::Translator& tr);
// Paints those plates, in the same units as paintNode. They reach far past the node's box, so the canvas
// paints them over everything, not into the node's picture.
void paintNodeOverlays(QPainter& p, const NodeViewInputs& in, const NodeColours& c, NodeMeasure& measure,
                       const i18n::Translator& tr);
// The room pills and dots take outside the node's box, on every side.
inline constexpr double kNodeOverhang = 16;

}  // namespace talemo::control
