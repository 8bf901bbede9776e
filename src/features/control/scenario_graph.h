#pragma once

// A scenario graph in memory: its declared inputs, outputs and variables, its nodes and wires, and the
// graph JSON ("format_version" 1) it is stored, sent, downloaded and copied as. The records are plain
// values changed in place by the editor; pins are never stored (scenario/scenario_pins.h derives them).

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/json/value.h"

namespace talemo::control {

// One declared input, output or variable.
struct GraphValue {
    QString name = {};
    QString type = QStringLiteral("string");
    // None for no default (written as null for inputs and variables).
    std::optional<Json> defaultValue = std::nullopt;
    // Offered as a setting when a scenario is made from a starter.
    bool setting = false;
    std::optional<QString> description = std::nullopt;
    std::optional<QStringList> choices = std::nullopt;

    // Outputs are written without "default".
    Json toJson(bool withDefault = true) const;
    // Fails with json::TypeFailure on a key of the wrong kind.
    static GraphValue fromJson(const Json& value);
};

struct GraphNode {
    QString id = {};
    QString type = {};
    double x = 0;
    double y = 0;
    // Configuration by key; a prop bound to a declared value is {"var": name}.
    Json props = Json::object();
    // Literal values of input pins by pin name.
    Json values = Json::object();

    // The prop's text: a text as it is, "" when absent, the plain text of anything else.
    QString propString(const QString& key) const;
    Json toJson() const;
    static GraphNode fromJson(const Json& value);
};

struct GraphWire {
    QString fromNode = {};
    QString fromPin = {};
    QString toNode = {};
    QString toPin = {};

    bool operator==(const GraphWire&) const = default;
    Json toJson() const;
    static GraphWire fromJson(const Json& value);
};

// Coordinates read from outside are held within this bound, so a crafted 1e300 never overflows a layout.
inline constexpr double kGraphCoordinateLimit = 1e6;

class ScenarioGraph {
public:
    QString name;
    std::vector<GraphValue> inputs;
    std::vector<GraphValue> outputs;
    std::vector<GraphValue> variables;
    std::vector<GraphNode> nodes;
    std::vector<GraphWire> wires;

    // Reads the graph object; anything but an object gives an empty graph. Fails with json::TypeFailure
    // on a key of the wrong kind (no partial graph).
    static ScenarioGraph fromJson(const Json& value);
    // The seven keys in their order.
    Json toJson() const;

    // The first node with that id, or null.
    GraphNode* node(const QString& id);
    const GraphNode* node(const QString& id) const;
    // "n" and the first free number from the node count + 1 on.
    QString freshId() const;
    // The type of the first input, else the first variable of that name (outputs are not consulted).
    std::optional<QString> valueType(const QString& name) const;
    // One text per declared value ("i" name ":" type, then "o…", then "v…"), joined by NUL.
    QString valueShape() const;

    // ---- the least edits of other screens
    void setName(const QString& next) { name = next; }
    // The default value of the variable named `name`; false when the graph declares no such variable.
    bool setVariableDefault(const QString& name, const Json& value);

    // Equal graph JSON.
    bool operator==(const ScenarioGraph& other) const;
};

// An independent copy of a JSON map (through its text).
Json deepCopy(const Json& map);

}  // namespace talemo::control
