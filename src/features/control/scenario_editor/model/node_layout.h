#pragma once

// Node geometry in graph units (logical pixels at zoom 1, relative to the node's top-left corner): the rows
// of a node, its size, the anchors of its pins and the rectangles of its inline fields, and the text
// measure behind them with its bounded caches.
//
//   NodeMeasure measure(baseFont, 1.0);
//   const NodeLayout layout = NodeLayout::of(node, graph, catalog, measure, wiredInputs, {.controlId = id});

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/control/catalog_pin.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario_graph.h"

namespace talemo::control {

// The inline field or text box of a row: its size and the wrapped lines beyond the visible ones.
struct FieldBox {
    double width = 0;
    double height = 0;
    int more = 0;
    // With a "more" line under it.
    double shownHeight() const { return more >= 1 ? height + 14 : height; }
    bool operator==(const FieldBox&) const = default;
};

enum class RowKind { pair, box, prop, add };

struct NodeRow {
    RowKind kind = RowKind::pair;
    double height = 24;
    std::optional<contracts::CatalogPin> pin;  // pair: the input
    std::optional<contracts::CatalogPin> out;  // pair: the output
    const contracts::CatalogProp* prop = nullptr;
    std::optional<contracts::CatalogPin> boxPin;
    QString addLabel;
    std::optional<FieldBox> field;
};

enum class TextUse { title, label, field, box };

// Measures the texts of node layouts in the view's base font and text scale, with three caches that are
// emptied whole when they reach 4096 entries.
class NodeMeasure {
public:
    // The longest text and the most lines laid out for a field; the rest only counts toward `more`.
    static constexpr int kMaxChars = 4096;
    static constexpr int kMaxLines = 64;

    explicit NodeMeasure(QFont base = QFont(), double scale = 1.0, QString monoFamily = {});
    bool fits(const QFont& base, double scale) const { return base == base_ && scale == scale_; }

    QFont font(TextUse use) const;
    double width(const QString& text, TextUse use);
    double boxWant(const QString& text);
    FieldBox fieldOf(const QString& text, double maxWidth);
    FieldBox boxOf(const QString& text, double width);

    // Laid-out line count and widest line (rounded up) at the maximum width.
    struct Lines {
        int count = 1;
        double widest = 0;
    };
    Lines lines(const QString& text, TextUse use, double maxWidth) const;
    int layoutsMade() const { return layoutsMade_; }

private:
    template <class Map>
    static Map& room(Map& cache) {
        if (cache.size() >= 4096) cache.clear();
        return cache;
    }
    QFont base_;
    double scale_;
    QString mono_;
    QHash<QString, double> widthCache_;  // use + text
    QHash<QString, FieldBox> fieldCache_;
    QHash<QString, double> wantCache_;
    mutable int layoutsMade_ = 0;
};

struct NodeLayoutOptions {
    QString controlId = {};
    std::optional<QSizeF> floor = std::nullopt;
    const ScenarioRefs* refs = nullptr;
    QString scenarioName = {};
    std::optional<QString> selfId = std::nullopt;
    const KnotTypes* knots = nullptr;
};

struct NodeLayout {
    const contracts::CatalogNode* catalogNode = nullptr;
    std::vector<NodeRow> rows;
    QSizeF size;
    std::vector<std::pair<QString, QPointF>> inPins;  // in anchor order
    std::vector<std::pair<QString, QPointF>> outPins;
    std::map<QString, QRectF> fields;
    bool compact = false;
    bool pill = false;
    bool knot = false;
    std::vector<contracts::CatalogPin> ins;
    std::vector<contracts::CatalogPin> outs;

    static NodeLayout of(const GraphNode& node, const ScenarioGraph& graph,
                         const contracts::ControlCatalog& catalog, NodeMeasure& measure,
                         const QSet<QString>& wired, const NodeLayoutOptions& options = {});

    QString typeOf(const QString& pin, bool output) const;
    std::optional<QPointF> inputAt(const QString& pin) const;
    std::optional<QPointF> outputAt(const QString& pin) const;
    std::optional<QRectF> fieldAt(const QString& pin) const;
};

// The value a literal typed for the pin stands for: a number read with a point or a comma, else the text; a
// blank number, or an empty text of a pin without spaces, clears the pin (none).
std::optional<Json> typedLiteral(const contracts::CatalogPin& pin, const QString& text);
// The text a pin's inline field shows for the node's literal (the default of a pin with `spaces`).
QString pinValueText(const GraphNode& node, const contracts::CatalogPin& pin);

// Property kinds typed into a plain field: "string", "number", "int", "regex" and "list".
bool typedPropKind(const QString& kind);
// The value a text typed for a property stands for: none when it does not read (a number that is not one,
// a fraction for "int"); an inner none clears the property (a blank field). A "list" is comma-separated.
std::optional<std::optional<Json>> typedProp(const contracts::CatalogProp& prop, const QString& text);
// The text a property's field shows: the node's value, else the property's default.
QString propFieldText(const GraphNode& node, const contracts::CatalogProp& prop);

}  // namespace talemo::control
