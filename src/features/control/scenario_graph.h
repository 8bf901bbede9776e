#pragma once

// A scenario graph in its least form: the JSON kept whole, with its name and the default values of its
// variables editable. The scenario editor grows it.

#include <QString>
#include <memory>

#include "core/json/value.h"

namespace talemo::control {

class ScenarioGraph {
public:
    ScenarioGraph() = default;
    // Keeps the value whole; a value that is not an object becomes an empty graph.
    static ScenarioGraph fromJson(const Json& value);
    // The graph's JSON with "format_version" 1.
    Json toJson() const;

    QString name() const;
    void setName(const QString& name);
    // The default value of the variable named `name`; false when the graph declares no such variable.
    bool setVariableDefault(const QString& name, const Json& value);

    bool operator==(const ScenarioGraph& other) const;

private:
    // Shared between copies; an edit copies it first.
    std::shared_ptr<const Json> json_;
};

}  // namespace talemo::control
