#include "features/control/scenario_graph.h"

#include <nlohmann/json.hpp>

#include "core/json/json_equality.h"

namespace talemo::control {

namespace {

const Json& emptyGraph() {
    static const Json empty = Json::object();
    return empty;
}

}  // namespace

ScenarioGraph ScenarioGraph::fromJson(const Json& value) {
    ScenarioGraph g;
    if (value.is_object()) g.json_ = std::make_shared<const Json>(value);
    return g;
}

Json ScenarioGraph::toJson() const {
    Json out = json_ ? *json_ : emptyGraph();
    out["format_version"] = 1;
    return out;
}

QString ScenarioGraph::name() const {
    const Json& j = json_ ? *json_ : emptyGraph();
    const auto it = j.find("name");
    if (it == j.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>());
}

void ScenarioGraph::setName(const QString& name) {
    auto next = std::make_shared<Json>(json_ ? *json_ : emptyGraph());
    (*next)["name"] = name.toStdString();
    json_ = std::move(next);
}

bool ScenarioGraph::setVariableDefault(const QString& name, const Json& value) {
    auto copy = std::make_shared<Json>(json_ ? *json_ : emptyGraph());
    auto it = copy->find("variables");
    if (it == copy->end() || !it->is_array()) return false;
    const std::string wanted = name.toStdString();
    for (Json& v : *it) {
        if (!v.is_object()) continue;
        const auto n = v.find("name");
        if (n == v.end() || !n->is_string() || n->get<std::string>() != wanted) continue;
        v["default"] = value;
        json_ = std::move(copy);
        return true;
    }
    return false;
}

bool ScenarioGraph::operator==(const ScenarioGraph& other) const {
    return json::jsonEquals(json_ ? *json_ : emptyGraph(), other.json_ ? *other.json_ : emptyGraph());
}

}  // namespace talemo::control
