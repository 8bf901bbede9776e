#pragma once

// A small node catalog and graph builders for the scenario editor's tests.

#include <QApplication>
#include <QFont>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "features/control/scenario_editor/model/node_layout.h"
#include "features/control/scenario_graph.h"

namespace talemo::control::test_world {

inline Json j(const char* text) {
    return Json::parse(text);
}

inline const char* kCatalogAnswer = R"({"nodes": {
  "compatible": {"number": ["number", "string", "any"], "string": ["string", "any"], "exec": ["exec"],
                 "any": ["any", "string", "number"]},
  "maxBytes": 0,
  "nodes": [
    {"type": "on_button", "title": "On Button", "group": "events", "dynamic": "scenario_inputs", "event": "button",
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "player", "type": "string"}]},
    {"type": "log", "title": "Log", "group": "flow", "run": true,
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "text", "type": "string"}],
     "outputs": [{"name": "exec", "type": "exec"}]},
    {"type": "rcon_command", "title": "RCON command", "group": "server", "requires": "rcon", "run": true,
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "command", "type": "string"}],
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "reply", "type": "string"}]},
    {"type": "note", "title": "Note", "group": "flow", "inputs": [{"name": "body", "type": "string", "box": true}]},
    {"type": "toggle", "title": "Toggle", "group": "flow", "inputs": [{"name": "on", "type": "boolean"}]},
    {"type": "format_text", "title": "Format", "dynamic": "format_args",
     "inputs": [{"name": "format", "type": "string"}], "outputs": [{"name": "result", "type": "string"}],
     "props": [{"name": "args", "kind": "number", "add": "Add argument", "max": 4}]},
    {"type": "get_variable", "title": "Get", "compact": true, "dynamic": "variable_get",
     "outputs": [{"name": "value", "type": "any"}]},
    {"type": "set_variable", "title": "Set", "dynamic": "variable_set",
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "value", "type": "any"}],
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "value", "type": "any"}],
     "props": [{"name": "variable", "kind": "variable"}]},
    {"type": "math", "title": "+", "compact": true,
     "inputs": [{"name": "a", "type": "number"}, {"name": "b", "type": "number"}, {"name": "c", "type": "number"}],
     "outputs": [{"name": "result", "type": "number"}]},
    {"type": "negate", "title": "-", "compact": true,
     "inputs": [{"name": "a", "type": "number"}], "outputs": [{"name": "result", "type": "number"}]},
    {"type": "reroute", "title": "Knot", "knot": true, "dynamic": "reroute",
     "inputs": [{"name": "in", "type": "any"}], "outputs": [{"name": "out", "type": "any"}]},
    {"type": "number", "title": "Number", "outputs": [{"name": "value", "type": "number"}]},
    {"type": "sink", "title": "Sink", "inputs": [{"name": "n", "type": "number"}, {"name": "s", "type": "string"}]}
  ]}})";

inline const contracts::ControlCatalog& catalog() {
    static const contracts::ControlCatalog c = contracts::ControlCatalog::fromAnswer(j(kCatalogAnswer));
    return c;
}

// A fixed font, so widths do not depend on what the machine has.
inline QFont testFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(10);
    return f;
}

inline GraphNode node(const char* id, const char* type, double x = 0, double y = 0, const char* values = "{}",
                      const char* props = "{}") {
    return GraphNode{.id = id, .type = type, .x = x, .y = y, .props = j(props), .values = j(values)};
}

// The English tables of the program.
inline i18n::Translator englishTranslator() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

inline QString lines(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("l%1").arg(i);
    return out.join(QLatin1Char('\n'));
}

}  // namespace talemo::control::test_world
